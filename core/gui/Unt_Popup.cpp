/*
 * Shows sliding notification popups. TPopUp holds the settings. ShowPopUp asks Stack for a place
 * from the taskbar edge and the screen's areas, creates a parentless TfrmPopUp, copies the
 * settings into it and tracks it in Popups. Each popup slides in on tmrScroll, waits on tmrExit,
 * slides out on tmrScrollDown and closes through DoClose, which reports to PopupClosed so that
 * Stack frees its place. The notifier's destructor detaches every live popup, so none calls back
 * into it afterwards.
 */
#include "core/gui/Unt_Popup.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QScreen>

TPopUp* PopUp = nullptr;

// Q_INIT_RESOURCE cannot be used inside a namespace, so it sits in a plain static function at file
// scope.
static void InitPopupResources() { Q_INIT_RESOURCE(Unt_Popup); }

namespace {

constexpr int kBevel = 2;        // lowered bevel of the border panel
constexpr int kSkinHeight = 3;   // skin strip along the bottom
constexpr int kTextLeft = 120;
constexpr int kTextTop = 20;
constexpr int kTextMargin = 15;
// How long a fully shown popup stays before sliding out, in milliseconds; each slide step fires
// every kSlideMs.
constexpr int kStayMs = 1500;
constexpr int kSlideMs = 25;

PopupRgb ToRgb(const QColor& c)
{
    const QColor rgb = c.toRgb();
    return {rgb.red(), rgb.green(), rgb.blue()};
}

void ApplyFont(QLabel* label, const TPopupFont& font)
{
    label->setFont(font.Font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, font.Color);
    label->setPalette(palette);
}

Qt::Alignment ToQt(TAlignment alignment)
{
    switch (alignment) {
    case taLeftJustify: return Qt::AlignLeft;
    case taRightJustify: return Qt::AlignRight;
    // Any other value centres the text.
    default: return Qt::AlignHCenter;
    }
}

}  // namespace

// ---------------------------------------------------------------- TPopUp

TPopUp::TPopUp(QObject* owner) : QObject(owner)
{
    InitPopupResources();
    const QFont base = QApplication::font();
    Font.Font = base;
    HoverFont.Font = base;
    HoverFont.Font.setUnderline(true);
    HoverFont.Color = QColor(0, 0, 255);
    TitleFont.Font = base;
    TitleFont.Font.setBold(true);
    // Called again at each placement, so screen or taskbar changes are seen; with no primary
    // screen the areas are default-constructed.
    ScreenSource = [] {
        const QScreen* screen = QGuiApplication::primaryScreen();
        return screen ? ScreenAreas{screen->geometry(), screen->availableGeometry()} : ScreenAreas{};
    };
}

TPopUp::~TPopUp()
{
    // Popups read their notifier while they live: they go with it.
    for (const QPointer<TfrmPopUp>& form : std::as_const(Popups)) {
        if (form)
            form->Detach();
    }
}

int TPopUp::GetTaskbarEdge() const
{
    const ScreenAreas areas = ScreenSource();
    return TaskbarEdgeFromScreen(areas.screen, areas.available);
}

QRect TPopUp::WorkArea() const
{
    return ScreenSource().available;
}

QList<TfrmPopUp*> TPopUp::LivePopups() const
{
    QList<TfrmPopUp*> live;
    // Entries whose popup was deleted read as null and are skipped.
    for (const QPointer<TfrmPopUp>& form : Popups) {
        if (form)
            live.append(form.data());
    }
    return live;
}

bool TPopUp::ShowPopUp()
{
    const ScreenAreas areas = ScreenSource();
    const int edge = TaskbarEdgeFromScreen(areas.screen, areas.available);
    const PopupLayout layout{QSize(Width, Height), PopupStartX, PopupStartY, PopupMarge,
                             (Options & CascadePopups) != 0};
    const std::optional<PopupPlacement> placement = Stack.Place(edge, areas.available, layout);
    // Without a placement, no popup is created and false is returned.
    if (!placement)
        return false;

    // The popup has no parent widget, so it is its own top-level window; it schedules its own
    // deletion when it closes.
    auto* form = new TfrmPopUp(this);
    form->DefaultMonitor = DefaultMonitor;
    form->FullWidth = Width;
    form->FullHeight = Height;
    form->Text = Text;
    form->URL = URL;
    form->Title = Title;
    form->IconBitmap = IconBitmap;
    form->AllowScroll = (Options & ::AllowScroll) != 0;
    form->AllowHyperlink = (Options & ::AllowHyperlink) != 0;
    form->ScrollSpeed = ScrollSpeed;
    form->Font = Font;
    form->HoverFont = HoverFont;
    form->TitleFont = TitleFont;
    form->TextCursor = TextCursor;
    form->GradientColor1 = GradientColor1;
    form->GradientColor2 = GradientColor2;
    form->GradientOrientation = GradientOrientation;
    // The horizontal alignment from TextAlignment is combined with vertical centring.
    form->lblText->setAlignment(ToQt(TextAlignment) | Qt::AlignVCenter);
    form->BackgroundDrawMethod = BackgroundDrawMethod;
    // Null entries left by deleted popups are pruned before the new one is added.
    Popups.removeAll(nullptr);
    Popups.append(form);
    // All settings are copied before placing, since placement lays out and paints with them.
    form->PlacePopUpForm(*placement);
    return true;
}

bool TPopUp::LoadIconBitmap(const QString& fileName)
{
    // Cleared first, so a failed load leaves no earlier icon behind.
    IconBitmap = QImage();
    return IconBitmap.load(fileName);
}

void TPopUp::PopupClosed(TfrmPopUp* form, bool counted)
{
    // Only a counted close frees a place in Stack; a popup destroyed otherwise is just dropped
    // from the list.
    if (counted)
        Stack.Closed();
    Popups.removeAll(form);
}

// ---------------------------------------------------------------- TMouseLabel

void TMouseLabel::enterEvent(QEnterEvent* event)
{
    QLabel::enterEvent(event);
    emit OnMouseEnter(this);
}

void TMouseLabel::leaveEvent(QEvent* event)
{
    QLabel::leaveEvent(event);
    emit OnMouseLeave(this);
}

void TMouseLabel::mousePressEvent(QMouseEvent* event)
{
    event->accept();   // so that the release comes here
}

void TMouseLabel::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    QPointer<TMouseLabel> self(this);
    // A click is the left button released inside the label; a press dragged out before release
    // gives no click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit OnClick(this);
    // A click handler may have deleted the label, so OnMouseUp goes out only if the label still
    // exists.
    if (self)
        emit OnMouseUp(this, event->button());
}

// ---------------------------------------------------------------- TfrmPopUp

TfrmPopUp::TfrmPopUp(TPopUp* notifier)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                           | Qt::WindowDoesNotAcceptFocus | Qt::X11BypassWindowManagerHint)
    , Notifier(notifier)
{
    // Together with the window flags, this lets the popup appear on top without taking focus from
    // the active window.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);

    pnlBorder = new QFrame(this);
    pnlBorder->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    pnlBorder->setLineWidth(kBevel);

    // Created first, so it lies beneath the icon and the labels, which are its later siblings.
    imgGradient = new TMouseLabel(pnlBorder);
    imgIcon = new TMouseLabel(pnlBorder);
    imgIcon->setGeometry(3, 8, 105, 105);
    lblText = new TMouseLabel(pnlBorder);
    lblText->setTextFormat(Qt::PlainText);
    lblText->setWordWrap(true);
    lblTitle = new TMouseLabel(pnlBorder);
    lblTitle->setTextFormat(Qt::PlainText);
    lblTitle->move(48, 8);

    tmrExit = new QTimer(this);
    tmrScroll = new QTimer(this);
    // tmrExit's interval is set when the popup is placed.
    tmrScroll->setInterval(kSlideMs);
    tmrScrollDown = new QTimer(this);
    tmrScrollDown->setInterval(kSlideMs);
    connect(tmrExit, &QTimer::timeout, this, &TfrmPopUp::tmrExitTimer);
    connect(tmrScroll, &QTimer::timeout, this, &TfrmPopUp::tmrScrollTimer);
    connect(tmrScrollDown, &QTimer::timeout, this, &TfrmPopUp::tmrscrollDownTimer);

    connect(lblText, &TMouseLabel::OnMouseEnter, this, &TfrmPopUp::lblTextMouseEnter);
    connect(lblText, &TMouseLabel::OnMouseLeave, this, &TfrmPopUp::lblTextMouseLeave);
    connect(lblText, &TMouseLabel::OnClick, this, &TfrmPopUp::lblTextClick);
    connect(lblText, &TMouseLabel::OnMouseUp, this,
            [this](QObject*, Qt::MouseButton button) { lblTextMouseUp(button); });
    connect(imgGradient, &TMouseLabel::OnMouseUp, this, &TfrmPopUp::imgGradientMouseUp);
    connect(imgIcon, &TMouseLabel::OnMouseUp, this, &TfrmPopUp::imgIconMouseUp);
    connect(lblTitle, &TMouseLabel::OnMouseUp, this, &TfrmPopUp::lblTitleMouseUp);
}

TfrmPopUp::~TfrmPopUp()
{
    // Reached with Notifier still set only when the popup is destroyed without DoClose or Detach;
    // the notifier then drops it from its list without freeing a place.
    if (Notifier)
        Notifier->PopupClosed(this, false);
}

void TfrmPopUp::PlacePopUpForm(const PopupPlacement& placement)
{
    // The content is laid out once at full size; sliding only resizes the
    // window over it.
    resize(FullWidth, FullHeight);
    pnlBorder->setGeometry(0, 0, FullWidth, FullHeight);
    const QRect inner = pnlBorder->contentsRect();

    img = new QLabel(pnlBorder);
    img->setScaledContents(true);
    // With the 2-pixel bevel, inner is the panel less 2 on each side. For FullHeight 100 its
    // bottom is 97, so the 3-pixel strip covers rows 95 to 97, just under the gradient, which ends
    // at 94.
    img->setGeometry(inner.left(), inner.bottom() + 1 - kSkinHeight, inner.width(), kSkinHeight);

    lblText->setCursor(TextCursor);
    TaskbarEdge = placement.edge;
    // Counted stays true from here on, except while a click handler runs.
    Counted = true;
    StartOffset = placement.startOffset;

    ApplyFont(lblTitle, TitleFont);
    lblTitle->setText(Title);
    lblTitle->adjustSize();

    imgGradient->setGeometry(inner.left(), inner.top(), inner.width(), inner.height() - kSkinHeight);
    PaintBackground();

    tmrExit->setInterval(kStayMs);
    const QRect full(placement.topLeft, QSize(FullWidth, FullHeight));
    // A sliding popup starts at CollapsedRect and starts tmrExit when the slide ends; otherwise it
    // shows at full size and starts waiting at once.
    if (AllowScroll) {
        setGeometry(CollapsedRect(TaskbarEdge, full));
        tmrScroll->start();
    } else {
        setGeometry(full);
        tmrExit->start();
    }
    show();

    // The text is laid out with the hover font, then again with the normal font, which it keeps
    // until the mouse enters.
    SetTextFont(HoverFont);
    PlaceTextLabel();
    SetTextFont(Font);
    PlaceTextLabel();
}

void TfrmPopUp::PaintBackground()
{
    const int w = imgGradient->width(), h = imgGradient->height();
    // At least 1 by 1, so a label without size still yields a valid image.
    QImage canvas(std::max(w, 1), std::max(h, 1), QImage::Format_RGB32);
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    const QImage& background = Notifier ? Notifier->BackgroundImage : QImage();
    if (background.isNull()) {
        QImage skin(QStringLiteral(":/popup/PopupSkin.bmp"));
        if (!skin.isNull())
            img->setPixmap(QPixmap::fromImage(skin));
        const PopupRgb c1 = ToRgb(GradientColor1), c2 = ToRgb(GradientColor2);
        // Draws one line per row or column, each coloured by GradientRow at its position along the
        // length.
        const bool vertical = GradientOrientation == mbVertical;
        const int length = vertical ? h : w;
        for (int i = 0; i < length; ++i) {
            const PopupRgb c = GradientRow(c1, c2, length, i);
            painter.setPen(QColor(c.r, c.g, c.b));
            if (vertical)
                painter.drawLine(0, i, w, i);
            else
                painter.drawLine(i, 0, i, h);
        }
    } else {
        switch (BackgroundDrawMethod) {
        case dmActualSize: painter.drawImage(0, 0, background); break;
        case dmTile:
            // Checked because a zero-size image would make the tiling loops never advance.
            if (background.width() > 0 && background.height() > 0) {
                for (int x = 0; x < w; x += background.width())
                    for (int y = 0; y < h; y += background.height())
                        painter.drawImage(x, y, background);
            }
            break;
        case dmFit: painter.drawImage(QRect(0, 0, w, h), background); break;
        }
    }
    // Without an icon, the title moves to the left edge. An icon is drawn on the canvas at the
    // notifier's position, not in imgIcon.
    if (IconBitmap.isNull())
        lblTitle->move(8, lblTitle->y());
    else if (Notifier)
        painter.drawImage(Notifier->IconLeft, Notifier->IconTop, IconBitmap);
    painter.end();
    imgGradient->setPixmap(QPixmap::fromImage(canvas));
}

void TfrmPopUp::SetTextFont(const TPopupFont& font)
{
    ApplyFont(lblText, font);
}

void TfrmPopUp::PlaceTextLabel()
{
    lblText->setText(Text);
    // Narrow enough that the wrapped text ends inside the popup.
    const int width = std::max(1, pnlBorder->width() - kTextLeft - kTextMargin);
    lblText->setGeometry(kTextLeft, kTextTop, width, lblText->heightForWidth(width));
}

void TfrmPopUp::tmrScrollTimer()
{
    // The slide needs the notifier's work area and start positions, so it stops advancing once the
    // notifier is gone.
    if (!Notifier)
        return;
    const SlideStep step = SlideInStep(TaskbarEdge, geometry(), QSize(FullWidth, FullHeight), ScrollSpeed,
                                       Notifier->WorkArea(), Notifier->PopupStartX, Notifier->PopupStartY,
                                       StartOffset);
    setGeometry(step.rect);
    if (step.done) {
        tmrScroll->stop();
        tmrExit->start();
    }
}

void TfrmPopUp::tmrExitTimer()
{
    // Stopped so that it fires once, handing over to the slide out.
    tmrExit->stop();
    tmrScrollDown->start();
}

void TfrmPopUp::tmrscrollDownTimer()
{
    const SlideStep step = SlideOutStep(TaskbarEdge, geometry(), ScrollSpeed);
    // The last step closes the popup instead of moving the window.
    if (step.done)
        DoClose();
    else
        setGeometry(step.rect);
}

void TfrmPopUp::lblTextMouseEnter()
{
    if (!AllowHyperlink)
        return;
    // Placed again because the font change can alter the wrapped height.
    SetTextFont(HoverFont);
    PlaceTextLabel();
}

void TfrmPopUp::lblTextMouseLeave()
{
    if (!AllowHyperlink)
        return;
    SetTextFont(Font);
    PlaceTextLabel();
}

void TfrmPopUp::lblTextClick()
{
    QPointer<TfrmPopUp> self(this);
    // While the handler runs, a close only hides the popup. If the handler deleted the popup, self
    // is null and nothing more is touched. If the notifier was destroyed meanwhile, Detach has set
    // Released and DoClose returns at once.
    Counted = false;
    if (AllowHyperlink) {
        if (Notifier && Notifier->OnURLClick)
            Notifier->OnURLClick(this, URL);
    } else if (Notifier && Notifier->OnClick) {
        Notifier->OnClick(this);
    }
    if (!self)
        return;
    Counted = true;
    DoClose();
}

void TfrmPopUp::lblTextMouseUp(Qt::MouseButton button)
{
    if (button == Qt::RightButton)
        imgGradientMouseUp();
}

void TfrmPopUp::imgGradientMouseUp()
{
    QPointer<TfrmPopUp> self(this);
    if (Notifier && Notifier->OnClick) {
        Counted = false;
        // Here OnClick receives the notifier, where a text click passes the popup.
        Notifier->OnClick(Notifier.data());
        if (!self)
            return;
        Counted = true;
    }
    DoClose();
}

void TfrmPopUp::DoClose()
{
    if (Released)
        return;
    // A close during a click handler only hides the popup; the handler's caller closes it fully
    // afterwards.
    if (!Counted) {
        hide();
        return;
    }
    Released = true;
    tmrScroll->stop();
    tmrExit->stop();
    tmrScrollDown->stop();
    hide();
    if (Notifier)
        Notifier->PopupClosed(this, true);
    // Cleared so that the destructor does not report the popup a second time.
    Notifier = nullptr;
    deleteLater();
}

void TfrmPopUp::Detach()
{
    // Counted is false only while a click handler of this popup runs.
    const bool inHandler = !Counted;
    Released = true;
    Notifier = nullptr;
    tmrScroll->stop();
    tmrExit->stop();
    tmrScrollDown->stop();
    hide();
    // A click handler of this very popup may be running: leave it to the event loop then.
    if (inHandler)
        deleteLater();
    else
        delete this;
}

// A close from outside (the window system, the application quitting) goes the
// same way as the popup's own.
void TfrmPopUp::closeEvent(QCloseEvent* event)
{
    event->accept();
    DoClose();
}
