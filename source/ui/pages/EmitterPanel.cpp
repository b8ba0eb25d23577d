/*
 * Stacks the emitter rows in a scrolling column below the controls bar and tracks which row is
 * expanded. Row clicks and processor refreshes both go through selectRow, which changes the
 * expansion, lays the rows out again and scrolls the open row into view. Layout and scrolling both
 * end in updateRowAnimation, which tells rows whether they can be seen. The processor's callbacks
 * refresh the rows and drive the loading overlay.
 */
#include "ui/pages/EmitterPanel.h"
#include "processor/ORVELAudioProcessor.h"
#include "ui/PitchClassPalette.h"

namespace
{
constexpr int contentMargin = 4;
constexpr int rowInset = 8;

bool isRow (int index) noexcept
{
    return index >= 0 && index < EmitterPanel::numRows;
}
} // namespace

void EmitterPanel::RowsViewport::visibleAreaChanged (const juce::Rectangle<int>&)
{
    if (onVisibleAreaChanged)
        onVisibleAreaChanged();
}

juce::String EmitterPanel::noOneShotFoldersMessage()
{
    return "No oneshot sample folders found in the samples folder.\n\n"
           "Folders count as oneshots when samples_data.json contains \"_library_type\": \"oneshot\", "
           "the folder has a yellow Finder tag, or the folder name contains \"oneshot\".";
}

EmitterPanel::EmitterPanel (ORVELAudioProcessor& processor)
    : audioProcessor (processor),
      showWarning ([this] (const juce::String& title, const juce::String& message)
                   {
                       // Over the page, in its look; the box holds the page only weakly.
                       juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, title, message, {}, this);
                   })
{
    controlsBar = std::make_unique<EmitterControlsBar> (audioProcessor);
    addAndMakeVisible (*controlsBar);
    controlsBar->onAutoAssignChanged = [this] (bool on)
    {
        for (auto& row : rows)
            row->setFollowKeyboard (on);
    };

    // Passing false keeps the viewport from deleting the content, which belongs to the panel.
    rowsViewport.setViewedComponent (&rowsContent, false);
    rowsViewport.setScrollBarsShown (true, false);
    rowsViewport.onVisibleAreaChanged = [this] { updateRowAnimation(); };
    addAndMakeVisible (rowsViewport);

    // Rows get the flag here because the controls bar reports changes from false, not the starting
    // state.
    const bool autoAssign = audioProcessor.emitterEngine.isAutoAssign();
    for (int i = 0; i < numRows; ++i)
    {
        auto row = std::make_unique<EmitterRow> (audioProcessor, i);
        // A press on the open row sends -1, which closes it and leaves no row open.
        row->onSelect = [this] (int index) { selectRow (index == expandedRowIndex ? -1 : index); };
        row->onFolderLoadStarted = [this] (const juce::String& folder) { overlay.showWithMessage ("Loading " + folder + "..."); };
        row->onFolderLoadFinished = [this] { overlay.hide(); };
        row->setFollowKeyboard (autoAssign);
        rowsContent.addAndMakeVisible (*row);
        rows[(size_t) i] = std::move (row);
    }

    audioProcessor.onEmittersChanged = [this] { refreshRows(); };
    audioProcessor.onEmitterLoadProgress = [this] (int done, int total) { showLoadProgress (done, total); };

    // Added last so that it lies above the bar and the rows, and hidden until a load shows it.
    addChildComponent (overlay);
}

EmitterPanel::~EmitterPanel()
{
    // The processor holds these callbacks and they capture this panel, so they must be cleared
    // before it goes away.
    audioProcessor.onEmittersChanged = nullptr;
    audioProcessor.onEmitterLoadProgress = nullptr;
}

void EmitterPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff0a0a0f));
}

void EmitterPanel::resized()
{
    overlay.setBounds (getLocalBounds());
    const int bar = juce::jmin (getHeight(), barHeight);
    controlsBar->setBounds (0, 0, getWidth(), bar);
    rowsViewport.setBounds (0, bar, getWidth(), getHeight() - bar);
    layoutRows();
}

void EmitterPanel::layoutRows()
{
    // Without a usable width the rows keep their old bounds; the next resize or selection tries
    // again.
    int width = rowsViewport.getMaximumVisibleWidth();
    if (width <= 0)
        return;

    int total = 2 * contentMargin;
    for (const auto& row : rows)
        total += row->preferredHeight();
    rowsContent.setSize (width, total);

    // The content's height may have brought up the scroll bar, which narrows the visible width.
    if (rowsViewport.getMaximumVisibleWidth() != width)
    {
        width = rowsViewport.getMaximumVisibleWidth();
        rowsContent.setSize (width, total);
    }

    int y = contentMargin;
    // Counts down the height left for rows, so their combined height cannot exceed what the
    // content was sized for.
    int remaining = juce::jmax (0, total - 2 * contentMargin);
    for (auto& row : rows)
    {
        const int h = juce::jmin (remaining, row->preferredHeight());
        row->setBounds (rowInset, y, juce::jmax (0, width - 2 * rowInset), h);
        y += h;
        remaining -= h;
    }

    // Rows can move or grow while the visible area stays the same, in which case the viewport
    // sends no notice, so the check runs here too.
    updateRowAnimation();
}

void EmitterPanel::updateRowAnimation()
{
    const auto view = rowsViewport.getViewArea();
    for (auto& row : rows)
    {
        // A partly visible row counts as in view; one that merely touches the edge does not. Rows
        // hear about changes alone, not each scroll step.
        const bool visible = ! view.isEmpty() && ! row->getBounds().isEmpty() && row->getBounds().intersects (view);
        if (visible != row->isInView())
            row->setInView (visible);
    }
}

void EmitterPanel::selectRow (int index)
{
    // Opens the row at this index and closes the previous one. An index outside the rows, such as
    // -1, just closes; the current index changes nothing and does not scroll.
    JUCE_ASSERT_MESSAGE_THREAD
    if (index == expandedRowIndex)
        return;

    if (isRow (expandedRowIndex) && rows[(size_t) expandedRowIndex]->isExpanded())
        rows[(size_t) expandedRowIndex]->setExpanded (false);

    expandedRowIndex = index;
    if (isRow (index) && ! rows[(size_t) index]->isExpanded())
        rows[(size_t) index]->setExpanded (true);

    // Must come before the scrolling below, which reads the bounds that the new heights produce.
    layoutRows();

    if (! isRow (expandedRowIndex))
        return;

    const auto view = rowsViewport.getViewArea();
    const auto bounds = rows[(size_t) expandedRowIndex]->getBounds();
    // Scrolls no further than needed, plus the margin. With a view of 0 to 300 and a row from 250
    // to 400, the new position is 400 - 300 + 4 = 104.
    if (bounds.getY() < view.getY())
        rowsViewport.setViewPosition (0, bounds.getY() - contentMargin);
    else if (bounds.getBottom() > view.getBottom())
        rowsViewport.setViewPosition (0, bounds.getBottom() - view.getHeight() + contentMargin);
}

void EmitterPanel::setRootPitchClass (int root)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const int p = pitchClassOfRoot (root);
    controlsBar->setRootPitchClass (p);
    controlsBar->repaint();
    for (auto& row : rows)
    {
        row->setRootPitchClass (p);
        row->repaint();
    }
}

void EmitterPanel::refreshRows()
{
    JUCE_ASSERT_MESSAGE_THREAD
    for (auto& row : rows)
        row->refreshFromProcessor();
}

void EmitterPanel::refreshFromProcessor()
{
    JUCE_ASSERT_MESSAGE_THREAD
    refreshRows();
    // The processor's value decides which row is open, replacing the panel's current choice.
    selectRow (audioProcessor.expandedEmitter);
}

void EmitterPanel::showLoadProgress (int done, int total)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (total > 0 && done < total)
    {
        // done counts finished folders, so the one in progress is done + 1: 0 of 3 shows "1/3".
        // Once done reaches the total, the overlay is hidden.
        overlay.showWithMessage ("Loading folder " + juce::String (done + 1) + "/" + juce::String (total) + "...");
        return;
    }

    overlay.hide();
    // Reached with a total of 0 when populate() finds no folders; a finished load has a positive
    // total and gives no warning.
    if (total <= 0 && showWarning)
        showWarning ("Populate", noOneShotFoldersMessage());
}
