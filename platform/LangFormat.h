#pragma once
// Texts from language files are never used as printf formats: %d and %s are
// replaced in order by the given values, anything else stays as it stands.
#include <QString>
#include <QStringList>

QString FormatLangText(const QString& text, const QStringList& args);
