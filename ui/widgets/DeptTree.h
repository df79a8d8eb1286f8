#pragma once
// The department trees: the main window's cxTreeView1 and the staff move dialog's.
// Each node keeps the Deptid of its department.
#include <QList>
#include <QString>

class QPoint;
class QTreeWidget;
class QTreeWidgetItem;
class TDM;

// Fills the tree from Dept: top-level departments (the company, created when there is
// none) with image 1, the last one selected; each other department under the first node
// of its parent already placed (image 0), else nowhere; the whole tree expanded.
// False with the database's message when the table cannot be read (the tree keeps what
// was filled).
bool LoadDeptTree(QTreeWidget* tree, TDM& dm, QString* error = nullptr);

int DeptIdOf(const QTreeWidgetItem* node);
// A node for a department under parent (nullptr: top level), with its image.
QTreeWidgetItem* AddDeptNode(QTreeWidget* tree, QTreeWidgetItem* parent, const QString& name, int deptId);
// The node's department and every department below it, parents before their children.
QList<int> CollectSubDeptIds(const QTreeWidgetItem* node);
// Selects the node under the pointer (the tree's viewport coordinates), if any.
void SelectNodeAt(QTreeWidget* tree, const QPoint& pos);
// A read-only department tree as both windows show it.
void SetupDeptTree(QTreeWidget* tree);
