#pragma once

#include "processor/ORVELAudioProcessor.h"
#include "ui/pages/ORVELAudioProcessorEditor.h"

#include <memory>

namespace uitest
{
// Deletes an editor the way a host does: the processor is told first.
struct EditorDeleter
{
    void operator() (ORVELAudioProcessorEditor* editor) const
    {
        editor->getAudioProcessor()->editorBeingDeleted (editor);
        delete editor;
    }
};
using EditorPtr = std::unique_ptr<ORVELAudioProcessorEditor, EditorDeleter>;

// The processor's editor, as a host opens it.
inline EditorPtr openEditor (ORVELAudioProcessor& processor)
{
    return EditorPtr (dynamic_cast<ORVELAudioProcessorEditor*> (processor.createEditorIfNeeded()));
}
} // namespace uitest
