// The report page of the window: one per report target, the control that the RTF reporter streams its
// batches into.
//
// Each stream is one RTF document of the encoder: without SFF_SELECTION it replaces the page, with it
// it is appended at the end. The page shows it through TRTFTextDocumentReader and also keeps the
// encoder's own document (TRTFReportPage), which is what a saved report holds: the widget's
// document is never written back. A stream that is not a document of the subset fails (the reporter
// then raises "Invalid operation" and stops updating this page) and changes neither.
//
// Read-only, no border, no word wrap, both scroll bars, as report pages have always been. Dot leaders
// of tab stops, which Qt does not lay out, are painted over the text. A page scrolled to its end
// follows the text as batches arrive.
#pragma once

#include <QTextEdit>

#include "Utils/uclsRichEditMultiTargetReporter.h"

namespace Vesk {

class TRichEdit : public QTextEdit, public TRichEditControl {
 public:
  explicit TRichEdit(QWidget* Parent = nullptr);

  void StreamIn(uint32_t Format, TEditStream& Stream) override;

  // The encoder's document of the page, to be saved as the report.
  const TRTFReportPage& Page() const noexcept { return FPage; }
  // Why the last stream failed (empty when it did not).
  const UnicodeString& LastStreamError() const noexcept { return FLastStreamError; }

 protected:
  void paintEvent(QPaintEvent* Event) override;

 private:
  void PaintDotLeaders();

  TInPlace<TRTFReportPage> FPage;
  UnicodeString FLastStreamError;
};

}  // namespace Vesk
