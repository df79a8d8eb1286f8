/*
 * Builds a ribbon of tab pages, groups and controls from Qt widgets. Tab texts, group labels and
 * editor labels follow each object's dynamic "caption" property, so setting it again updates what
 * is shown. A TRibbonTab is a page of a QTabWidget whose groups sit in a sideways-scrolling row
 * with arrow buttons at the edges. Each TRibbonGroup lays out large buttons, label-editor columns
 * and separators above its caption label. TCheckComboBox is a combo box of checkable items whose
 * ticks form a bit mask.
 */
#include "ui/widgets/RibbonBar.h"

#include <QAction>
#include <QDynamicPropertyChangeEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QScrollBar>
#include <QWheelEvent>
#include <QStandardItemModel>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

class TCaptionBinder : public QObject {
public:
    // The binder is a child of the item, so it is deleted with it. It hears changes only once
    // installed as the item's event filter.
    TCaptionBinder(QObject* item, std::function<void(const QString&)> show) : QObject(item), m_show(std::move(show)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        // Each change of the caption property calls show with the new text. The event is never
        // consumed, so the item still receives it.
        if (e->type() == QEvent::DynamicPropertyChange &&
            static_cast<QDynamicPropertyChangeEvent*>(e)->propertyName() == "caption")
            m_show(watched->property("caption").toString());
        return false;
    }

private:
    std::function<void(const QString&)> m_show;
};

// A large button that shows a long caption on two lines, broken at its first run
// of blanks ("读取   全部记录"), as the ribbon does.
class TLargeButton : public QToolButton {
public:
    using QToolButton::QToolButton;

protected:
    // Each action event copies the default action's text, broken into two lines, and its
    // visibility onto the button.
    void actionEvent(QActionEvent* e) override
    {
        QToolButton::actionEvent(e);
        if (!defaultAction()) return;
        setText(TwoLines(defaultAction()->text()));
        setHidden(!defaultAction()->isVisible());
    }

    // Never narrower than its caption: a layout short of room takes it from elsewhere
    // (the window is not made narrower than the ribbon needs), and no caption is cut.
    QSize minimumSizeHint() const override { return sizeHint(); }
    QSize sizeHint() const override
    {
        const QSize base = QToolButton::sizeHint();
        // Width is at least MinimumWidth, so short captions still give buttons of one common
        // width.
        return {std::max(base.width(), MinimumWidth), base.height()};
    }

public:
    static constexpr int MinimumWidth = 58;
    static QString TwoLines(QString text)
    {
        // A run of blanks marks the break; otherwise the blank nearest the middle.
        static const QRegularExpression run(QStringLiteral(" {2,}"));
        // A run of two or more blanks becomes a single line break: "Read   all" gives "Read\nall".
        const QRegularExpressionMatch m = run.match(text);
        if (m.hasMatch()) return text.replace(m.capturedStart(), m.capturedLength(), QStringLiteral("\n"));
        int best = -1;
        // Otherwise the blank nearest the middle wins, with ties keeping the earlier one. In "ab
        // cd efgh" (size 10, middle 5) the blanks at 2 and 5 give 5.
        for (int i = text.indexOf(QLatin1Char(' ')); i >= 0; i = text.indexOf(QLatin1Char(' '), i + 1))
            if (best < 0 || std::abs(i - text.size() / 2) < std::abs(best - text.size() / 2)) best = i;
        // With no blank, or only one at index 0, the text stays on one line.
        if (best > 0) text[best] = QLatin1Char('\n');
        return text;
    }
};

} // namespace

void BindCaption(QObject* item, const QString& caption, std::function<void(const QString&)> show)
{
    // The filter goes in before the property is set, so setting it reaches the binder and shows
    // the caption the first time.
    item->installEventFilter(new TCaptionBinder(item, std::move(show)));
    item->setProperty("caption", caption);
}

TRibbonGroup::TRibbonGroup(const QString& name, const QString& caption, QWidget* parent) : QFrame(parent)
{
    setObjectName(name);
    setProperty("barKind", "Bar");
    setProperty("ribbonGroup", true);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 2, 0, 0);
    outer->setSpacing(0);
    m_items = new QHBoxLayout;
    m_items->setContentsMargins(4, 0, 4, 0);
    m_items->setSpacing(1);
    outer->addLayout(m_items, 1);
    m_caption = new QLabel(this);
    m_caption->setProperty("groupCaption", true);
    m_caption->setAlignment(Qt::AlignCenter);
    m_caption->setFixedHeight(19);
    outer->addWidget(m_caption);
    // The caption label below the items follows the group's caption property.
    BindCaption(this, caption, [this](const QString& text) { m_caption->setText(text); });
}

QToolButton* TRibbonGroup::AddLargeButton(QAction* action)
{
    auto* b = new TLargeButton(this);
    b->setDefaultAction(action);
    // The caption is broken into two lines and visibility copied from the start, as well as on
    // later action changes.
    b->setText(TLargeButton::TwoLines(action->text()));
    b->setHidden(!action->isVisible());
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    b->setIconSize(QSize(32, 32));
    b->setAutoRaise(true);
    b->setProperty("largeButton", true);
    // Expanding height lets large buttons fill the row above the group caption.
    b->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    m_items->addWidget(b);
    return b;
}

void TRibbonGroup::AddItemColumn(const QList<QWidget*>& editors)
{
    auto* grid = new QGridLayout;
    grid->setContentsMargins(4, 4, 4, 4);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(4);
    int row = 0;
    for (QWidget* editor : editors) {
        // The editor is reparented before BarItemLabel runs, so the label is created under this
        // group.
        editor->setParent(this);
        grid->addWidget(BarItemLabel(editor), row, 0, Qt::AlignRight | Qt::AlignVCenter);
        grid->addWidget(editor, row, 1, Qt::AlignLeft | Qt::AlignVCenter);
        ++row;
    }
    // A stretch row below the last editor keeps the label-editor pairs at the top.
    grid->setRowStretch(row, 1);
    m_items->addLayout(grid);
}

void TRibbonGroup::AddSeparator()
{
    auto* line = new QFrame(this);
    line->setProperty("groupSeparator", true);
    line->setFixedWidth(1);
    m_items->addSpacing(3);
    m_items->addWidget(line);
    m_items->addSpacing(3);
}

QLabel* BarItemLabel(QWidget* editor)
{
    // Each editor gets one label, kept in its captionLabel property. A later call returns that
    // label and binds nothing again.
    if (auto* label = editor->property("captionLabel").value<QLabel*>()) return label;
    auto* label = new QLabel(editor->parentWidget());
    label->setProperty("barItemCaption", true);
    editor->setProperty("captionLabel", QVariant::fromValue(label));
    BindCaption(editor, editor->property("caption").toString(), [label](const QString& text) { label->setText(text); });
    label->setText(editor->property("caption").toString());
    return label;
}

TRibbonTab::TRibbonTab(const QString& name, const QString& caption, QTabWidget* ribbon, int index)
    : QScrollArea(ribbon), m_ribbon(ribbon)
{
    setObjectName(name);
    setProperty("barKind", "Tab");
    setProperty("ribbonPage", true);
    setFrameShape(QFrame::NoFrame);
    // No scroll bars show; the arrow buttons and the wheel move the horizontal bar instead.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(true);
    viewport()->setProperty("ribbonPage", true);
    auto* content = new QWidget;
    content->setProperty("ribbonPage", true);
    m_groups = new QHBoxLayout(content);
    m_groups->setContentsMargins(4, 3, 4, 3);
    m_groups->setSpacing(3);
    // The trailing stretch keeps groups to the left; AddGroup inserts before it.
    m_groups->addStretch(1);
    setWidget(content);
    // Arrows at the edges scroll a page that the window is too narrow to show whole.
    for (const Qt::ArrowType arrow : {Qt::LeftArrow, Qt::RightArrow}) {
        auto* b = new QToolButton(this);
        b->setObjectName(arrow == Qt::LeftArrow ? QStringLiteral("ribbonScrollLeft") : QStringLiteral("ribbonScrollRight"));
        b->setArrowType(arrow);
        b->setAutoRepeat(true);
        b->setFixedWidth(14);
        b->hide();
        // Each click, repeated while the button is held, moves the bar by ScrollStep.
        connect(b, &QToolButton::clicked, this, [this, arrow] {
            QScrollBar* bar = horizontalScrollBar();
            bar->setValue(bar->value() + (arrow == Qt::LeftArrow ? -ScrollStep : ScrollStep));
        });
        (arrow == Qt::LeftArrow ? m_left : m_right) = b;
    }
    // The arrows are placed and shown again whenever the scroll position or range changes.
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, &TRibbonTab::PlaceArrows);
    connect(horizontalScrollBar(), &QScrollBar::rangeChanged, this, &TRibbonTab::PlaceArrows);
    ribbon->insertTab(index, this, caption);
    BindCaption(this, caption, [this, ribbon](const QString& text) {
        // The index is looked up on each caption change, not kept, so it stays right when other
        // tabs are inserted or removed.
        const int i = ribbon->indexOf(this);
        if (i >= 0) ribbon->setTabText(i, text);
    });
}

QSize TRibbonTab::minimumSizeHint() const
{
    // As high as its groups; as narrow as the tab captions and what stands beside them
    // (the quick-access bar) allow, so that those read whole too: the rest scrolls.
    int width = m_ribbon->tabBar()->sizeHint().width();
    // Corner widgets count only while visible within the ribbon.
    for (const Qt::Corner corner : {Qt::TopLeftCorner, Qt::TopRightCorner})
        if (const QWidget* beside = m_ribbon->cornerWidget(corner); beside && beside->isVisibleTo(m_ribbon))
            width += beside->sizeHint().width();
    return {width, widget()->minimumSizeHint().height()};
}

// The preferred size is the whole row of groups.
QSize TRibbonTab::sizeHint() const { return widget()->sizeHint(); }

void TRibbonTab::resizeEvent(QResizeEvent* e)
{
    QScrollArea::resizeEvent(e);
    PlaceArrows();
}

void TRibbonTab::wheelEvent(QWheelEvent* e)
{
    // The page scrolls sideways only.
    QScrollBar* bar = horizontalScrollBar();
    const QPoint delta = e->angleDelta();
    // A vertical wheel scrolls sideways too, by half the delta: one notch of 120 moves the bar
    // back 60.
    bar->setValue(bar->value() - (delta.x() != 0 ? delta.x() : delta.y()) / 2);
    e->accept();
}

void TRibbonTab::PlaceArrows()
{
    const QScrollBar* bar = horizontalScrollBar();
    // The arrows overlay the page edges at full height. Each shows only while there is more to
    // scroll its way, and raise keeps both above the groups.
    m_left->setGeometry(0, 0, m_left->width(), height());
    m_right->setGeometry(width() - m_right->width(), 0, m_right->width(), height());
    m_left->setVisible(bar->value() > bar->minimum());
    m_right->setVisible(bar->value() < bar->maximum());
    m_left->raise();
    m_right->raise();
}

TRibbonGroup* TRibbonTab::AddGroup(const QString& name, const QString& caption)
{
    auto* group = new TRibbonGroup(name, caption, widget());
    // Inserting before the trailing stretch keeps groups in the order they were added.
    m_groups->insertWidget(m_groups->count() - 1, group);
    return group;
}

TCheckComboBox::TCheckComboBox(QWidget* parent) : QComboBox(parent)
{
    setModel(new QStandardItemModel(this));
    view()->viewport()->installEventFilter(this);
    // Each tick repaints the closed box and sends the new mask. SetValue sends one such signal per
    // item it sets.
    connect(model(), &QAbstractItemModel::dataChanged, this, [this] {
        update();
        emit ValueChanged(Value());
    });
}

void TCheckComboBox::AddCheckItem(const QString& description, bool checked)
{
    auto* item = new QStandardItem(description);
    // Items are checkable and enabled but not selectable.
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
    item->setData(checked ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
    static_cast<QStandardItemModel*>(model())->appendRow(item);
}

int TCheckComboBox::Value() const
{
    int mask = 0;
    for (int i = 0; i < count(); ++i)
        if (itemData(i, Qt::CheckStateRole).toInt() == Qt::Checked) mask |= 1 << i;
    return mask;
}

void TCheckComboBox::SetValue(int mask)
{
    // Bits past the item count are ignored, and unset bits untick.
    for (int i = 0; i < count(); ++i) setItemData(i, (mask >> i) & 1 ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
}

bool TCheckComboBox::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == view()->viewport() && (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonRelease)) {
        const QModelIndex index = view()->indexAt(static_cast<QMouseEvent*>(e)->position().toPoint());
        if (e->type() == QEvent::MouseButtonPress) {
            // The press only records its row; the release decides.
            m_pressedRow = index.row();
            return QComboBox::eventFilter(watched, e);
        }
        // Only a click made in the open list ticks an item: the list opens under the
        // pointer, and the release of the click that opened it lands on an item too.
        if (index.isValid() && index.row() == m_pressedRow) {
            const bool checked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
            model()->setData(index, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
            m_keepOpen = true;
        }
        m_pressedRow = -1;
        // Releases in the list are consumed here, so QComboBox's own handling of them never runs.
        return true;
    }
    return QComboBox::eventFilter(watched, e);
}

void TCheckComboBox::hidePopup()
{
    // One close is skipped after each tick, so the list stays open; the next close request goes
    // through.
    if (m_keepOpen) {
        m_keepOpen = false;
        return;
    }
    QComboBox::hidePopup();
}

void TCheckComboBox::paintEvent(QPaintEvent*)
{
    // The closed box lists the ticked descriptions.
    QStringList ticked;
    for (int i = 0; i < count(); ++i)
        if (itemData(i, Qt::CheckStateRole).toInt() == Qt::Checked) ticked << itemText(i);
    QStylePainter p(this);
    QStyleOptionComboBox opt;
    initStyleOption(&opt);
    // The ticked descriptions, in item order, joined by semicolons, with no icon.
    opt.currentText = ticked.join(QLatin1Char(';'));
    opt.currentIcon = QIcon();
    // The frame and arrow are drawn first, then the label with this text.
    p.drawComplexControl(QStyle::CC_ComboBox, opt);
    p.drawControl(QStyle::CE_ComboBoxLabel, opt);
}
