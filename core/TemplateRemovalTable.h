#pragma once
// TemplateRemoval: the marks of the lists of template files that a deletion of persons
// moved aside, each named by its list's file name. A mark is written in the deletion's
// own transaction, so it is there exactly when the deletion committed, on either engine
// and whoever takes the deleted numbers later.
#include "core/UnitDM.h"

// Writes the list's mark in the running transaction.
bool MarkTemplateRemoval(QSqlDatabase db, const QString& list, QString* error = nullptr);
// Whether the list's mark was committed: found (true or false), or failed with the reason.
TLookup<bool> TemplateRemovalCommitted(TDM& dm, const QString& list);
// Lets the mark of a finished list go.
bool ForgetTemplateRemoval(QSqlDatabase db, const QString& list, QString* error = nullptr);
