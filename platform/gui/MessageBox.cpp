#include "platform/gui/MessageBox.h"
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTextEdit>
#include <cmath>
#include <QStyle>
#include <QTimer>
#include <algorithm>
#include <climits>

static MessageBoxHook theHook;
static MessageBoxShownHook theShownHook;

void SetMessageBoxHook(MessageBoxHook hook) { theHook = std::move(hook); }
void SetMessageBoxShownHook(MessageBoxShownHook hook) { theShownHook = std::move(hook); }

namespace {

using Button = QMessageBox::StandardButton;

struct TBoxButtons {
    QList<Button> buttons;
    Button defaultButton;
    Button escape;
};

// Buttons in the Windows order; the second is the default with 0x100.
TBoxButtons ButtonsOf(unsigned flags)
{
    TBoxButtons b;
    switch (flags & 0x0F) {
    case 1: b.buttons = {QMessageBox::Ok, QMessageBox::Cancel}; b.escape = QMessageBox::Cancel; break;
    case 4: b.buttons = {QMessageBox::Yes, QMessageBox::No}; b.escape = QMessageBox::No; break;
    default: b.buttons = {QMessageBox::Ok}; b.escape = QMessageBox::Ok; break;
    }
    b.defaultButton = b.buttons[(flags & 0x100) && b.buttons.size() > 1 ? 1 : 0];
    return b;
}

QMessageBox::Icon IconOf(unsigned flags)
{
    switch (flags & 0xF0) {
    case 0x10: return QMessageBox::Critical;
    case 0x20: return QMessageBox::Question;
    case 0x30: return QMessageBox::Warning;
    case 0x40: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
    }
}

// The picture a QMessageBox shows for its icon.
QPixmap IconPicture(QMessageBox::Icon icon, const QStyle& style)
{
    QStyle::StandardPixmap which;
    switch (icon) {
    case QMessageBox::Critical: which = QStyle::SP_MessageBoxCritical; break;
    case QMessageBox::Question: which = QStyle::SP_MessageBoxQuestion; break;
    case QMessageBox::Warning: which = QStyle::SP_MessageBoxWarning; break;
    case QMessageBox::Information: which = QStyle::SP_MessageBoxInformation; break;
    default: return {};
    }
    const int size = style.pixelMetric(QStyle::PM_MessageBoxIconSize);
    return style.standardIcon(which).pixmap(size, size);
}

QString ShownText(QString text) { return text.replace(QLatin1String("\r\n"), QLatin1String("\n")); }

QRect AvailableArea(QWidget* parent)
{
    QScreen* screen = parent ? parent->window()->screen() : nullptr;
    if (!screen) screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

// What the window system adds around a box (title bar, borders): as much as around
// the owner when that is shown with them, never less than two lines of text.
int FrameAllowance(QWidget* parent, const QFontMetrics& fm)
{
    int allowance = 2 * fm.height();
    if (parent && parent->window()->isVisible()) {
        const QWidget* w = parent->window();
        allowance = std::max({allowance, w->frameGeometry().height() - w->geometry().height(),
                              w->frameGeometry().width() - w->geometry().width()});
    }
    return allowance;
}

// The widths between which a QMessageBox wraps its text on this screen.
int SoftWidth(const QRect& area) { return std::min(area.width() / 2, 500); }
int HardWidth(const QRect& area) { return area.width() <= 1024 ? area.width() : std::min(area.width() - 480, 1000); }

// The height of text wrapped at width, on the tall side: a word longer than the width
// is broken too, as the boxes break it.
int TextHeight(const QFontMetrics& fm, int width, const QString& text)
{
    const QRect room(0, 0, std::max(width, 1), INT_MAX / 4);
    return std::max(fm.boundingRect(room, Qt::TextWordWrap, text).height(),
                    fm.boundingRect(room, Qt::TextWrapAnywhere, text).height());
}

// A box with the caption, icon and buttons of the flags whose text scrolls between
// its first and last lines, for a text that a QMessageBox would show taller than the
// screen (a QMessageBox never scrolls: its buttons would be below the screen's edge).
class TScrollingMessageBox : public QDialog {
public:
    TScrollingMessageBox(const QString& shown, const QString& caption, unsigned flags, QWidget* parent)
        : QDialog(parent)
    {
        setWindowTitle(caption);
        const QRect area = AvailableArea(parent);
        const QFontMetrics fm(font());
        const int allowance = FrameAllowance(parent, fm);
        const int maxWidth = std::min(HardWidth(area), area.width() - allowance);
        const int maxHeight = area.height() - allowance;

        auto* grid = new QGridLayout(this);
        auto* icon = new QLabel(this);
        icon->setObjectName("qt_msgboxex_icon_label");
        const QPixmap picture = IconPicture(IconOf(flags), *style());
        icon->setPixmap(picture);
        icon->setVisible(!picture.isNull());
        const int iconColumn = picture.isNull() ? 0 : icon->sizeHint().width() + grid->horizontalSpacing();
        const QMargins margins = grid->contentsMargins();
        const int textRoom = maxWidth - iconColumn - margins.left() - margins.right();

        // The subject and the question stay in view when each is a few lines at most and
        // has no word wider than a box.
        const int lineRoom = std::min(SoftWidth(area), textRoom);
        QStringList lines = shown.split('\n');
        while (lines.size() > 1 && lines.last().trimmed().isEmpty()) lines.removeLast();
        auto stays = [&](const QString& line) {
            return TextHeight(fm, lineRoom, line) <= maxHeight / 6 &&
                   fm.boundingRect(QRect(0, 0, lineRoom, INT_MAX / 4), Qt::TextWordWrap, line).width() <= lineRoom;
        };
        QString head, tail;
        if (lines.size() >= 3 && stays(lines.first())) head = lines.takeFirst();
        if (lines.size() >= 2 && stays(lines.last())) tail = lines.takeLast();

        auto label = [this, &fm, lineRoom](const char* name, const QString& text) {
            auto* l = new QLabel(text, this);
            l->setObjectName(QLatin1String(name));
            l->setTextFormat(Qt::PlainText);
            l->setWordWrap(true);
            l->setTextInteractionFlags(Qt::TextSelectableByMouse);
            l->setVisible(!text.isEmpty());
            // Unwrapped where the box has room.
            l->setMinimumWidth(std::min(fm.horizontalAdvance(text) + 2, lineRoom));
            return l;
        };
        QLabel* headLabel = label("qt_msgbox_label", head);
        QLabel* tailLabel = label("qt_msgbox_question", tail);
        // The rest scrolls; a word wider than the box (a path) is broken rather than cut.
        auto* list = new QTextEdit(this);
        list->setObjectName("qt_msgbox_list");
        list->setReadOnly(true);
        list->setAcceptRichText(false);
        list->setPlainText(lines.join('\n'));
        list->setLineWrapMode(QTextEdit::WidgetWidth);
        list->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        list->setTabChangesFocus(true);

        m_buttons = new QDialogButtonBox(this);
        const TBoxButtons b = ButtonsOf(flags);
        for (Button standard : b.buttons) m_buttons->addButton(QDialogButtonBox::StandardButton(standard));
        m_escape = b.escape;
        m_default = m_buttons->button(QDialogButtonBox::StandardButton(b.defaultButton));
        m_default->setDefault(true);
        connect(m_buttons, &QDialogButtonBox::clicked, this, [this](QAbstractButton* button) {
            m_clicked = Button(m_buttons->standardButton(button));
            accept();
        });

        grid->addWidget(icon, 0, 0, 3, 1, Qt::AlignTop);
        grid->addWidget(headLabel, 0, 1);
        grid->addWidget(list, 1, 1);
        grid->addWidget(tailLabel, 2, 1);
        grid->addWidget(m_buttons, 3, 0, 1, 2);
        ensurePolished();

        // As wide as the longest line needs beside the scroll bar, wrapped as Qt's boxes
        // wrap and within the screen; as tall as the whole text, down to what the screen
        // holds.
        const int barAndFrame = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list) + 2 * list->frameWidth();
        const int chrome = barAndFrame + 2 * int(std::ceil(list->document()->documentMargin())) + 2;
        int longest = 0;
        for (const QString& line : lines) longest = std::max(longest, fm.horizontalAdvance(line));
        const int listRoom = std::min(lineRoom + chrome, textRoom);
        list->setMinimumWidth(std::clamp(longest + chrome, std::min(24 * fm.averageCharWidth(), listRoom), listRoom));
        const int width = std::min(grid->totalMinimumSize().width(), maxWidth);
        grid->setGeometry(QRect(0, 0, width, maxHeight));   // gives the list its width
        list->document()->setTextWidth(list->width() - barAndFrame);
        const int full = int(std::ceil(list->document()->size().height())) + 2 * list->frameWidth();
        auto heightWith = [&](int listHeight) {
            list->setFixedHeight(listHeight);
            grid->invalidate();
            return grid->hasHeightForWidth() ? grid->totalHeightForWidth(width) : grid->totalSizeHint().height();
        };
        int height = heightWith(full);
        if (height > maxHeight) height = std::min(heightWith(std::max(full - (height - maxHeight), 3 * fm.height())), maxHeight);
        setFixedSize(width, height);
        m_default->setFocus();
    }

    Button Answer() const { return m_clicked != QMessageBox::NoButton ? m_clicked : m_escape; }

protected:
    void showEvent(QShowEvent* event) override
    {
        QDialog::showEvent(event);
        // Return chooses the default button, as in a QMessageBox, whatever took the focus.
        m_default->setFocus();
    }

private:
    QDialogButtonBox* m_buttons = nullptr;
    QPushButton* m_default = nullptr;
    Button m_escape = QMessageBox::Ok;
    Button m_clicked = QMessageBox::NoButton;
};

// Whether a QMessageBox would be taller than the screen holds: the text wrapped a little
// narrower than Qt wraps it, with room for the margins and the buttons, so a box near
// the edge scrolls rather than reach past it.
bool TallerThanScreen(const QString& shown, const QFont& font, QWidget* parent)
{
    const QRect area = AvailableArea(parent);
    const QFontMetrics fm(font);
    const int wrap = std::max(SoftWidth(area) - 8 * fm.averageCharWidth(), 10 * fm.averageCharWidth());
    const int chrome = 6 * fm.height() + FrameAllowance(parent, fm);
    return TextHeight(fm, wrap, shown) + chrome > area.height();
}

Button AnswerOf(QDialog& box)
{
    if (auto* scrolling = dynamic_cast<TScrollingMessageBox*>(&box)) return scrolling->Answer();
    auto& message = static_cast<QMessageBox&>(box);
    QAbstractButton* clicked = message.clickedButton();
    return message.standardButton(clicked ? clicked : message.escapeButton());
}

} // namespace

void SetupAppMessageBox(QMessageBox& box, const QString& text, const QString& caption, unsigned flags)
{
    box.setWindowTitle(caption);
    box.setText(ShownText(text));
    box.setIcon(IconOf(flags));
    const TBoxButtons b = ButtonsOf(flags);
    for (Button standard : b.buttons) box.addButton(standard);
    box.setDefaultButton(b.defaultButton);
    box.setEscapeButton(box.button(b.escape));
}

std::unique_ptr<QDialog> BuildAppMessageBox(const QString& text, const QString& caption, unsigned flags,
                                            QWidget* parent)
{
    auto box = std::make_unique<QMessageBox>(parent);
    const QString shown = ShownText(text);
    if (TallerThanScreen(shown, box->font(), parent))
        return std::make_unique<TScrollingMessageBox>(shown, caption, flags, parent);
    SetupAppMessageBox(*box, text, caption, flags);
    return box;
}

int AppMessageBox(const QString& text, const QString& caption, unsigned flags, QWidget* parent)
{
    if (theHook)
        return theHook(text, caption, flags);

    std::unique_ptr<QDialog> box = BuildAppMessageBox(text, caption, flags, parent ? parent : QApplication::activeWindow());
    if (theShownHook) {
        QDialog* shown = box.get();
        QTimer::singleShot(0, shown, [shown] {
            if (theShownHook) theShownHook(*shown);
        });
    }
    box->exec();
    switch (AnswerOf(*box)) {
    case QMessageBox::Cancel: return IDCANCEL;
    case QMessageBox::Yes: return IDYES;
    case QMessageBox::No: return IDNO;
    default: return IDOK;
    }
}
