#pragma once
// TListeAll: the printed list of the selected samples. Page header: the
// station's firm lines in a frame and the column titles (sample number and
// batch by their field captions, tester, test date, plan); one line per
// sample of the samples table as its filter shows it; page footer "Seite: "
// with the page number.

#include "platform/report/quick_rep.h"

namespace app {

class TDM;

class TListeAll : public rpt::TQuickRep {
  public:
    explicit TListeAll(TDM& dm);

    // The titles of the first two columns and the firm lines, read before
    // every printing.
    void QuickRepBeforePrint();

  private:
    TDM& dm_;
};

}  // namespace app
