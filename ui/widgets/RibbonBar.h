#pragma once
// The pieces of the ribbon: tab pages, groups with a caption band, large buttons
// with the icon above the caption, and caption + editor rows for the bar items.
// Tabs, groups and bar items carry a "caption" property (with "barKind") that the
// main-window translation sets; the label that shows it follows at once.
#include <QComboBox>
#include <QFrame>
#include <QScrollArea>
#include <QWidget>
#include <functional>

class QAction;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QTabWidget;
class QToolButton;

// Keeps a widget's "caption" property and the place that shows it in step.
void BindCaption(QObject* item, const QString& caption, std::function<void(const QString&)> show);

class TRibbonGroup : public QFrame {
    Q_OBJECT
public:
    TRibbonGroup(const QString& name, const QString& caption, QWidget* parent = nullptr);

    QToolButton* AddLargeButton(QAction* action);
    // A column of caption + editor rows (up to three fit under each other).
    void AddItemColumn(const QList<QWidget*>& editors);
    // A thin stroke that begins a new group of buttons inside the bar.
    void AddSeparator();

private:
    QHBoxLayout* m_items;
    QLabel* m_caption;
};

// A tab page of the ribbon; its caption is the tab's text. Its buttons are never
// narrower than their captions: a window too narrow for the whole page shows arrows at
// its edges (and the wheel) that scroll it sideways.
class TRibbonTab : public QScrollArea {
    Q_OBJECT
public:
    // index: the tab's place among the ribbon's tabs (past the end: after the last).
    TRibbonTab(const QString& name, const QString& caption, QTabWidget* ribbon, int index);
    TRibbonGroup* AddGroup(const QString& name, const QString& caption);

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;
    static constexpr int ScrollStep = 60;

protected:
    void resizeEvent(QResizeEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;

private:
    void PlaceArrows();
    QTabWidget* m_ribbon;
    QHBoxLayout* m_groups;
    QToolButton* m_left = nullptr;
    QToolButton* m_right = nullptr;
};

// A drop-down list whose items can be ticked; Value() is the bit mask of the ticked
// items (item i is bit 2^i). Item texts are the descriptions.
class TCheckComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit TCheckComboBox(QWidget* parent = nullptr);
    void AddCheckItem(const QString& description, bool checked);
    int Value() const;
    void SetValue(int mask);

signals:
    void ValueChanged(int mask);

protected:
    void paintEvent(QPaintEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void hidePopup() override;

private:
    bool m_keepOpen = false;
    int m_pressedRow = -1;   // the item a press in the open list began on
};

// The caption label that a bar item shows left of its editor.
QLabel* BarItemLabel(QWidget* editor);
