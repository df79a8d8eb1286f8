/*
 * Runs the start-up administrator check in a frameless, fixed-size dialog. Its background is
 * painted from the active colour scheme, and its captions are translated each time the program
 * shows it. Enter and Escape in the password edit, and the two buttons, all end in SP_OKClick or
 * SP_ExitClick. SP_OKClick compares the text through MatchesAdminPwd, counts misses and rejects on
 * the third. The done override lets a successful match win over whatever closed the dialog.
 */
#include "core/gui/UnitLogin.h"
#include "core/gui/ColorScheme.h"
#include "core/gui/UnitTranslate.h"
#include "core/Language.h"
#include "core/Pwdcry.h"
#include "core/SysParam.h"
#include "platform/LangFormat.h"
#include "platform/gui/MessageBox.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QWindow>

// The login dialog that exists now, or null.
TFrmLogin* FrmLogin = nullptr;

bool MatchesAdminPwd(const QString& typed)
{
    // AdminPwd holds the stored form (verifier or the older scrambled text), never the password.
    return AdminPwd.isEmpty() ? typed.isEmpty() : CheckPassword(AdminPwd, typed);
}

// The background of the active skin: a soft gradient with a title band and a
// fingerprint mark, drawn rather than shipped as a picture.
static QPixmap LoginBackground(const TColorScheme& s)
{
    // Same 343 by 166 size as the dialog, so Image1 shows it at its own size.
    QPixmap pm(343, 166);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // Black is a dark picture (its captions are white); Blue and Silver are light.
    const bool dark = s.Name == QLatin1String("Black");
    QLinearGradient body(0, 0, 0, 166);
    body.setColorAt(0, dark ? QColor(0x5A, 0x5A, 0x5A) : s.RibbonTop);
    body.setColorAt(1, dark ? QColor(0x2A, 0x2A, 0x2A) : s.RibbonBottom);
    p.fillRect(pm.rect(), body);
    QLinearGradient band(0, 0, 0, 30);
    band.setColorAt(0, dark ? QColor(0x70, 0x70, 0x70) : s.Frame.lighter(110));
    band.setColorAt(1, dark ? QColor(0x48, 0x48, 0x48) : s.GroupBand);
    p.fillRect(QRect(0, 0, 343, 30), band);
    p.setPen(s.GroupBorder);
    p.drawLine(0, 30, 343, 30);
    p.drawRect(pm.rect().adjusted(0, 0, -1, -1));
    // Fingerprint arcs on the left.
    QColor ink = s.GroupHeaderFont;
    ink.setAlpha(dark ? 60 : 70);
    p.setPen(QPen(ink, 3, Qt::SolidLine, Qt::RoundCap));
    const QPointF c(42, 100);
    // Draws five arcs, r = 8, 15, 22, 29 and 36, each in an ellipse 2r wide and 2.5r tall centred
    // on c. Angles are in sixteenths of a degree, so each arc starts at 20 degrees and runs 300,
    // leaving a 60-degree gap. For r = 8 the box is (34, 90, 16, 20).
    for (int r = 8; r <= 36; r += 7)
        p.drawArc(QRectF(c.x() - r, c.y() - r * 1.25, 2 * r, 2.5 * r), 20 * 16, 300 * 16);
    return pm;
}

TFrmLogin::TFrmLogin(QWidget* parent) : QDialog(parent)
{
    FrmLogin = this;
    setObjectName("FrmLogin");
    setWindowTitle(QString::fromUtf8("系统登录..."));
    // Frameless, so the event filter supplies the dragging a title bar would give.
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setFixedSize(343, 166);
    setFont(QFont(QString::fromUtf8("宋体"), 9));

    Image1 = new QLabel(this);
    Image1->setObjectName("Image1");
    Image1->setGeometry(0, 0, 343, 166);
    Image1->setScaledContents(true);
    Image1->installEventFilter(this);

    Label1 = new QLabel(QString::fromUtf8("管理密码："), this);
    Label1->setObjectName("Label1");
    Label1->move(83, 70);
    Label1->adjustSize();

    U_Pass = new QLineEdit(this);
    U_Pass->setObjectName("U_Pass");
    U_Pass->setGeometry(186, 65, 143, 20);
    U_Pass->setEchoMode(QLineEdit::Password);
    U_Pass->installEventFilter(this);

    auto makeButton = [this](const char* name, const char* text, int x, int y) {
        auto* b = new QToolButton(this);
        b->setObjectName(name);
        b->setText(QString::fromUtf8(text));
        b->setAutoRaise(true);
        // NoFocus keeps the keyboard in U_Pass, whose Enter and Escape the event filter turns into
        // the button actions.
        b->setFocusPolicy(Qt::NoFocus);
        b->setGeometry(x, y, 68, 22);
        return b;
    };
    SP_OK = makeButton("SP_OK", "确定(&O)", 187, 111);
    SP_Exit = makeButton("SP_Exit", "取消(&C)", 259, 111);
    connect(SP_OK, &QToolButton::clicked, this, &TFrmLogin::SP_OKClick);
    connect(SP_Exit, &QToolButton::clicked, this, &TFrmLogin::SP_ExitClick);

    Label2 = new QLabel(QString::fromUtf8("系统登录"), this);
    Label2->setObjectName("Label2");
    Label2->setAlignment(Qt::AlignCenter);
    QFont titleFont = Label2->font();
    titleFont.setBold(true);
    Label2->setFont(titleFont);
    Label2->move(149, 7);
    Label2->adjustSize();
    Label2->installEventFilter(this);

    U_Pass->setFocus();
}

TFrmLogin::~TFrmLogin()
{
    // Clears only when it still points here, since a newer login dialog may have replaced the
    // pointer.
    if (FrmLogin == this) FrmLogin = nullptr;
}

void TFrmLogin::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // Spontaneous show events come from the window system, such as a restore after minimising;
    // only a show requested by the program reapplies the language, colours and background.
    if (!e->spontaneous()) FormShow();
}

void TFrmLogin::FormShow()
{
    ApplyLanguage(this);
    Label1->adjustSize();
    Label2->adjustSize();
    // Centred after the translation so a title of any width stays centred.
    Label2->move((width() - Label2->width()) / 2, Label2->y());
    const TColorScheme& scheme = ActiveColorScheme();
    // The scheme's caption colour goes to both labels and both buttons by style sheet, which takes
    // precedence over their palettes.
    const QString color = scheme.GroupHeaderFont.name();
    for (QWidget* w : {static_cast<QWidget*>(Label2), static_cast<QWidget*>(Label1),
                       static_cast<QWidget*>(SP_OK), static_cast<QWidget*>(SP_Exit)})
        w->setStyleSheet(QString("color: %1;").arg(color));
    Image1->setPixmap(LoginBackground(scheme));
    U_Pass->setFocus();
}

bool TFrmLogin::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == U_Pass && e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        // Consumed, so the line edit never sees these keys.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) { SP_OKClick(); return true; }
        if (key == Qt::Key_Escape) { SP_ExitClick(); return true; }
    }
    if (e->type() == QEvent::MouseButtonPress && (watched == Label2 || watched == Image1)) {
        // No title bar: the title, or the top band of the picture, moves the dialog.
        const QPoint pos = static_cast<QMouseEvent*>(e)->position().toPoint();
        // pos is relative to the widget pressed. Label2 moves the dialog from anywhere on it;
        // Image1 only from its top 30 pixels, which lie over the band because Image1 sits at the
        // dialog's origin. windowHandle() is null until a native window exists.
        if ((watched == Label2 || (pos.y() < 30 && pos.x() < width())) && windowHandle())
            windowHandle()->startSystemMove();
    }
    return QDialog::eventFilter(watched, e);
}

void TFrmLogin::SP_OKClick()
{
    if (MatchesAdminPwd(U_Pass->text())) {
        FOk = true;
        accept();
        return;
    }
    ++FTries;
    // First miss: FTries = 1, and the message offers 3 - 1 = 2 more tries. The second miss offers
    // 1. The third gives 3 % 3 == 0 and ends the dialog.
    if (FTries % 3 != 0) {
        const QString text = ReadLangString("Resource", "ErrorPwd",
            QString::fromUtf8("管理员密码输入错误，还有 %d 次机会，\n请重新输入您的密码！"));
        // The remaining count is passed as the language text's one argument.
        AppMessageBox(FormatLangText(text, {QString::number(3 - FTries)}), MsgCaption1, MbNotice, this);
        U_Pass->setFocus();
        return;
    }
    AppMessageBox(ReadLangString("Resource", "AutoExitSystem", QString::fromUtf8("管理员密码输入错误，系统终止运行！")),
                  MsgCaption1, MbNotice, this);
    reject();
}

void TFrmLogin::SP_ExitClick() { reject(); }

// Once FOk is set, a later reject or close still ends with Accepted.
void TFrmLogin::done(int r)
{
    // Whatever ended the showing, Ok() tells the caller whether to go on.
    QDialog::done(FOk ? QDialog::Accepted : r);
}
