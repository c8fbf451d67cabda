#pragma once
// The preview as assistive technology reads it: read-only multi-line text with a text interface
// (content, caret, selection, the text at an offset) that decodes only the range asked for, so a
// page of any length is read without a copy of it.
namespace lp {

// Makes the preview's interface known to Qt; called by the pane's constructor.
void InstallPreviewAccessibility();

}  // namespace lp
