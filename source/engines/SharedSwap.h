#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

// An immutable object shared between threads and replaced as a whole: the writer builds a new
// object and publishes it with one atomic pointer swap; readers see either the old or the new
// object, never a half-written one. A replaced object is freed off the audio thread, by the next
// writer or by collectGarbage, once no reader can still be looking at it. Use it for containers
// that cross threads (sample lists, folder names, patterns); small numbers cross as atomics and
// actions through EngineCommandQueue.
//
// Threads:
// - Reader (RAII pin): any thread, the audio thread included. Wait-free, allocates nothing. The
//   object stays valid while the Reader lives; keep it for one block or one look-up, not longer.
// - publish, emplace, collectGarbage: any thread except the audio thread (they allocate, free and
//   take the writers' mutex; writers are serialised among themselves).
// - The destructor: when no Reader exists any more.
//
// Example:
//     SharedSwap<juce::StringArray> names;                  // owned by an engine
//     names.emplace (library.getSampleNamesInFolder (key)); // message thread
//     // audio thread:
//     SharedSwap<juce::StringArray>::Reader list (names);
//     if (list && list->size() > 0) play ((*list)[0]);
template <typename T>
class SharedSwap
{
public:
    SharedSwap() = default;
    explicit SharedSwap (std::unique_ptr<T> initial) : current (initial.release()) {}

    ~SharedSwap()
    {
        delete current.load (std::memory_order_acquire);
        for (auto* old : retired)
            delete old;
    }

    class Reader
    {
    public:
        explicit Reader (const SharedSwap& s) noexcept : owner (s)
        {
            owner.readers.fetch_add (1, std::memory_order_seq_cst);
            object = owner.current.load (std::memory_order_seq_cst);
        }
        ~Reader() { owner.readers.fetch_sub (1, std::memory_order_release); }

        const T* get() const noexcept { return object; }
        const T* operator->() const noexcept { return object; }
        const T& operator*() const noexcept { return *object; }
        explicit operator bool() const noexcept { return object != nullptr; }

    private:
        const SharedSwap& owner;
        const T* object = nullptr;

        Reader (const Reader&) = delete;
        Reader& operator= (const Reader&) = delete;
    };

    // Replaces the object (null clears it); the old one is freed once no reader can see it.
    void publish (std::unique_ptr<T> next)
    {
        std::lock_guard<std::mutex> guard (writers);
        retired.reserve (retired.size() + 1);
        retired.push_back (current.exchange (next.release(), std::memory_order_seq_cst));
        freeUnreachable();
    }

    template <typename... Args>
    void emplace (Args&&... args)
    {
        publish (std::make_unique<T> (std::forward<Args> (args)...));
    }

    // Frees replaced objects that no reader can still see (e.g. from a message-thread timer).
    void collectGarbage()
    {
        std::lock_guard<std::mutex> guard (writers);
        freeUnreachable();
    }

    // Writers only: how many replaced objects wait to be freed.
    size_t getNumRetired()
    {
        std::lock_guard<std::mutex> guard (writers);
        return retired.size();
    }

private:
    // A reader that pinned before the swap holds the count above zero; one that pins after the
    // count was seen at zero loads the new pointer (both are sequentially consistent).
    void freeUnreachable()
    {
        if (readers.load (std::memory_order_seq_cst) != 0)
            return;

        for (auto* old : retired)
            delete old;
        retired.clear();
    }

    std::atomic<T*> current { nullptr };
    mutable std::atomic<int> readers { 0 };
    std::mutex writers;
    std::vector<T*> retired;

    SharedSwap (const SharedSwap&) = delete;
    SharedSwap& operator= (const SharedSwap&) = delete;
};
