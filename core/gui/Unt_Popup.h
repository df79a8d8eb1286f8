#pragma once
// Notifier of short messages near the taskbar: each ShowPopUp makes a small
// window that slides out of the taskbar's side in the corner of the work area,
// stays on top without taking the focus, waits, slides back and frees itself.
#include "core/PopupGeometry.h"

#include <QColor>
#include <QCursor>
#include <QFont>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <functional>

enum TOrientation { mbHorizontal, mbVertical };
enum TPopupOption { CascadePopups = 1, AllowScroll = 2, AllowHyperlink = 4 };
using TPopupOptions = int;  // a set of TPopupOption bits
enum TImageDrawMethod { dmActualSize, dmTile, dmFit };
enum TAlignment { taLeftJustify, taRightJustify, taCenter };
enum TDefaultMonitor { dmDesktop, dmPrimary, dmMainForm, dmActiveForm };

// Pixels per slide step, always within 1..50: at 0 a slide would never end.
class TScrollSpeed {
public:
    TScrollSpeed(int value = 20) : value_(std::clamp(value, 1, 50)) {}
    operator int() const { return value_; }
private:
    int value_;
};

// A font with its colour, as the toolkit of the notifier's users knows fonts.
struct TPopupFont {
    QFont Font;
    QColor Color = Qt::black;
};

class TfrmPopUp;

class TPopUp : public QObject {
    Q_OBJECT
public:
    explicit TPopUp(QObject* owner = nullptr);
    ~TPopUp() override;   // closes the popups still shown

    // Look of the next popup; each ShowPopUp copies what it needs.
    QString Text = QStringLiteral("text");
    QString URL;
    QImage IconBitmap;                 // drawn at (IconLeft, IconTop) when not empty
    int IconLeft = 8;
    int IconTop = 8;
    int Width = 148;
    int Height = 121;
    QColor GradientColor1 = QColor(153, 204, 255);
    QColor GradientColor2 = QColor(255, 255, 255);
    TOrientation GradientOrientation = mbVertical;
    TScrollSpeed ScrollSpeed = 20;
    TPopupFont Font;
    TPopupFont HoverFont;
    QString Title = QStringLiteral("title");
    TPopupFont TitleFont;
    TPopupOptions Options = CascadePopups | AllowScroll | AllowHyperlink;
    TAlignment TextAlignment = taCenter;
    TImageDrawMethod BackgroundDrawMethod = dmActualSize;
    Qt::CursorShape TextCursor = Qt::ArrowCursor;   // crDefault
    int PopupMarge = 2;
    int PopupStartX = 0;
    int PopupStartY = 0;
    TDefaultMonitor DefaultMonitor = dmDesktop;
    QImage BackgroundImage;            // drawn instead of the gradient when not empty

    std::function<void(QObject* sender)> OnClick;
    std::function<void(QObject* sender, const QString& url)> OnURLClick;

    // True when a popup was made and shown; false when the stack is full.
    bool ShowPopUp();

    // Takes the picture of the next popup from a file. The previous picture is
    // dropped first, so a file that is missing or unreadable leaves no picture
    // rather than the last person's photo. False when nothing was loaded.
    bool LoadIconBitmap(const QString& fileName);

    // The screen the popups go on: full and available geometry. Defaults to the
    // primary screen; tests give their own.
    struct ScreenAreas { QRect screen; QRect available; };
    std::function<ScreenAreas()> ScreenSource;

    int PopupCount() const { return Stack.PopupCount; }
    int CascadeOffset() const { return Stack.CascadeOffset; }
    int LastTaskbarEdge() const { return Stack.LastTaskbarEdge; }
    QList<TfrmPopUp*> LivePopups() const;

    int GetTaskbarEdge() const;
    QRect WorkArea() const;

private:
    friend class TfrmPopUp;
    void PopupClosed(TfrmPopUp* form, bool counted);

    PopupStack Stack;
    QList<QPointer<TfrmPopUp>> Popups;
};

// A label that reports the pointer entering and leaving it, and its clicks.
class TMouseLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
signals:
    void OnMouseEnter(QObject* sender);
    void OnMouseLeave(QObject* sender);
    void OnClick(QObject* sender);                       // left button released over it
    void OnMouseUp(QObject* sender, Qt::MouseButton button);
protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};

class TfrmPopUp : public QWidget {
    Q_OBJECT
public:
    explicit TfrmPopUp(TPopUp* notifier);
    ~TfrmPopUp() override;

    // Controls, in the order they lie (later ones above earlier ones).
    QFrame* pnlBorder = nullptr;
    TMouseLabel* imgGradient = nullptr;
    TMouseLabel* imgIcon = nullptr;
    TMouseLabel* lblText = nullptr;
    TMouseLabel* lblTitle = nullptr;
    QLabel* img = nullptr;             // skin strip along the bottom
    QTimer* tmrExit = nullptr;
    QTimer* tmrScroll = nullptr;
    QTimer* tmrScrollDown = nullptr;

    // State taken from the notifier at ShowPopUp.
    QPointer<TPopUp> Notifier;
    bool Counted = false;
    int StartOffset = 0;
    int TaskbarEdge = tbBottom;
    int FullWidth = 0;
    int FullHeight = 0;
    bool AllowScroll = true;
    bool AllowHyperlink = true;
    QString Text, Title, URL;
    QImage IconBitmap;
    QColor GradientColor1, GradientColor2;
    TOrientation GradientOrientation = mbVertical;
    int ScrollSpeed = 20;
    TPopupFont Font, HoverFont, TitleFont;
    Qt::CursorShape TextCursor = Qt::ArrowCursor;
    TImageDrawMethod BackgroundDrawMethod = dmActualSize;
    TDefaultMonitor DefaultMonitor = dmDesktop;

    void PlacePopUpForm(const PopupPlacement& placement);
    void PlaceTextLabel();

    // Timer and mouse handlers; tests call the timer ones to step a slide.
    void tmrScrollTimer();
    void tmrExitTimer();
    void tmrscrollDownTimer();
    void lblTextMouseEnter();
    void lblTextMouseLeave();
    void lblTextClick();
    void lblTextMouseUp(Qt::MouseButton button);
    void imgGradientMouseUp();
    void imgIconMouseUp() { imgGradientMouseUp(); }
    void lblTitleMouseUp() { imgGradientMouseUp(); }

    // Counted: the popup is released and its notifier's count lowered once.
    // Not counted (a click handler is running): it is only hidden.
    void DoClose();
    // Stops everything and lets go of the notifier (the notifier is going).
    void Detach();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void PaintBackground();
    void SetTextFont(const TPopupFont& font);
    bool Released = false;
};

// The one notifier of the main program; made and freed by the main window.
extern TPopUp* PopUp;
