#pragma once
// TFHeadText: the sample header, a stay-on-top window without title-bar
// icons that shows the current sample in its frame TFrameStart. The main
// window shows it at start-up and sets the frame's captions after every
// log-in and language change; its position is kept in the settings file
// (section ST): read when it is made, written at the program's exit after
// the window was given its minimum size of 600 x 200 pixels.
//
// So far the frame holds the captions and the panels of the optional
// sample fields, which the main window shows or hides.

#include <QWidget>

class QLabel;

namespace app {

class TFrameStart : public QWidget {
    Q_OBJECT

  public:
    explicit TFrameStart(QWidget* parent = nullptr);
    ~TFrameStart() override;

    QLabel* Label1 = nullptr;   // sample number
    QLabel* Label2 = nullptr;   // customer
    QLabel* Label3 = nullptr;   // scale
    QLabel* Label4 = nullptr;   // date (never shown)
    QLabel* Label5 = nullptr;   // remark (never shown)
    QLabel* Label6 = nullptr;   // tester (never shown)
    QLabel* Label7 = nullptr;   // supplier
    QLabel* Label8 = nullptr;   // test plan
    QLabel* Label10 = nullptr;  // treatment
    QLabel* Label12 = nullptr;  // designation
    QLabel* Label14 = nullptr;  // department (second row, never shown)
    QLabel* Label21 = nullptr;  // department
    QLabel* Label22 = nullptr;  // batch number
    QLabel* Label23 = nullptr;  // delivery note
    QLabel* Label27 = nullptr;  // judgement
    QLabel* LabelMemoBem = nullptr;
    QWidget* MemoBemerkung = nullptr;
    QWidget* EditAbteilung = nullptr;
    // The optional sample fields.
    QWidget* PanelAbteilung = nullptr;
    QWidget* PanelLieferant = nullptr;
    QWidget* PanelLieferschein = nullptr;
    QWidget* PanelBehandlung = nullptr;
    QWidget* PanelLookBezeichnung = nullptr;
};

class TFHeadText : public QWidget {
    Q_OBJECT

  public:
    explicit TFHeadText(QWidget* parent = nullptr);
    ~TFHeadText() override;

    TFrameStart* FrameStart1 = nullptr;

    // Keeps the window at least 600 x 200 pixels.
    void FormResize();

  private:
    void FormCreate();
};

// The program's instance, made at start-up.
extern TFHeadText* FHeadText;

}  // namespace app
