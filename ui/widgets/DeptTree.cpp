/*
 * Builds department trees whose nodes keep their department id in the item's user role.
 * LoadDeptTree adds the top-level departments first. It then attaches each other department under
 * the first node already in the tree that carries its parent's id, searching the whole tree for
 * each child. A child whose parent has not yet been placed when it comes up is left out.
 * CollectSubDeptIds walks a subtree depth first.
 */
#include "ui/widgets/DeptTree.h"
#include "ui/widgets/RibbonIcons.h"

#include "core/DeptTable.h"
#include "core/Language.h"
#include "core/UnitDM.h"

#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

namespace {
constexpr int DeptIdRole = Qt::UserRole;
}

// A null node gives 0.
int DeptIdOf(const QTreeWidgetItem* node) { return node ? node->data(0, DeptIdRole).toInt() : 0; }

QTreeWidgetItem* AddDeptNode(QTreeWidget* tree, QTreeWidgetItem* parent, const QString& name, int deptId)
{
    auto* node = parent ? new QTreeWidgetItem(parent, {name}) : new QTreeWidgetItem(tree, {name});
    node->setData(0, DeptIdRole, deptId);
    // Image 1 for top-level nodes, image 0 for all others.
    node->setIcon(0, StaffImage(parent ? 0 : 1));
    return node;
}

bool LoadDeptTree(QTreeWidget* tree, TDM& dm, QString* error)
{
    tree->clear();
    TDeptTable table(dm);
    QList<TDeptRow> rows;
    bool ok = table.TopLevel(Res("DeptName", "总公司"), &rows);
    // Each top-level node becomes current in turn, so the last one stays selected.
    for (const TDeptRow& row : rows) tree->setCurrentItem(AddDeptNode(tree, nullptr, row.DeptName, row.Deptid));
    ok = ok && table.Children(&rows);
    if (ok) {
        for (const TDeptRow& row : rows) {
            for (QTreeWidgetItemIterator it(tree); *it; ++it) {
                // Only the first node with a matching id receives the child.
                if (DeptIdOf(*it) == row.SupDeptid) {
                    AddDeptNode(tree, *it, row.DeptName, row.Deptid);
                    break;
                }
            }
        }
    }
    tree->expandAll();
    if (!ok && error) *error = DbErrorText(table.LastError());
    return ok;
}

QList<int> CollectSubDeptIds(const QTreeWidgetItem* node)
{
    QList<int> ids;
    if (!node) return ids;
    ids << DeptIdOf(node);
    for (int i = 0; i < node->childCount(); ++i) ids << CollectSubDeptIds(node->child(i));
    return ids;
}

void SelectNodeAt(QTreeWidget* tree, const QPoint& pos)
{
    if (QTreeWidgetItem* node = tree->itemAt(pos)) tree->setCurrentItem(node);
}

void SetupDeptTree(QTreeWidget* tree)
{
    tree->setHeaderHidden(true);
    tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree->setSelectionMode(QAbstractItemView::SingleSelection);
    tree->setIconSize(QSize(16, 16));
}
