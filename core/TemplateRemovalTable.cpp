#include "core/TemplateRemovalTable.h"

bool MarkTemplateRemoval(QSqlDatabase db, const QString& list, QString* error)
{
    const TSqlResult done = RunSql(db, QStringLiteral("Insert into TemplateRemoval (ListName) values (?)"), {list});
    if (!done.Ok && error) *error = done.Error();
    return done.Ok;
}

TLookup<bool> TemplateRemovalCommitted(TDM& dm, const QString& list)
{
    TLookup<bool> answer;
    // Asked by writing the same mark, and undone either way: a mark that a deletion is
    // still committing (its program ended in the commit, and the server finishes it) is
    // waited for, where a read would not see it yet; then the key refuses it.
    if (QString error; !dm.BeginTrans(&error)) {
        answer.Error = error;
        return answer;
    }
    QString error;
    const InsertResult probe =
        RunInsert(dm.Database(), QStringLiteral("Insert into TemplateRemoval (ListName) values (?)"), {list}, &error);
    dm.RollbackTrans();
    if (probe == InsertResult::Error) answer.Error = error;
    else answer.Value = probe == InsertResult::Duplicate;
    return answer;
}

bool ForgetTemplateRemoval(QSqlDatabase db, const QString& list, QString* error)
{
    const TSqlResult done = RunSql(db, QStringLiteral("Delete From TemplateRemoval Where ListName=?"), {list});
    if (!done.Ok && error) *error = done.Error();
    return done.Ok;
}
