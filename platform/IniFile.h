#pragma once
// INI files with the rules of the Windows profile functions that settings and
// language files were written for: section and key names compare without case,
// values are trimmed and unquoted, the first match wins, and a write changes its
// keys' lines and leaves the rest of the file as it was. Every read of an IniFile reads
// the file afresh (only the parse of bytes already seen is reused); IniSnapshot
// reads it once.
//
// Files are read as UTF-16 or UTF-8 by their BOM, as UTF-8 when valid, else in
// the PC's code page (GBK on 936, Big5 on 950: files carried over from Chinese
// Windows) or the code page the reader names; they are written as UTF-8.
#include <QHash>
#include <QList>
#include <QString>
#include <memory>

struct IniEntry {
    QString section;
    QString key;
    QString value;
};

class IniFile {
public:
    // codePage: the code page of 8-bit text in the file, 0 = the PC's (AnsiCodePage).
    explicit IniFile(const QString& path, int codePage = 0);

    const QString& fileName() const { return m_path; }

    // Missing file, section or key gives def; an existing empty value reads empty.
    // A value is cut to 2047 characters.
    QString readString(const QString& section, const QString& key, const QString& def = QString()) const;
    // Decimal, or hexadecimal with "$" or "0x"; anything else gives def.
    qint64 readInteger(const QString& section, const QString& key, qint64 def) const;
    // An integer by the rule above, true when it is not 0.
    bool readBool(const QString& section, const QString& key, bool def) const;
    bool keyExists(const QString& section, const QString& key) const;

    // Writes return false when the file cannot be read or written; errorString() then
    // names the file and the system's reason (the caller says in its own words what
    // failed). The file is created by the first write. Line breaks in a value become
    // blanks, so a value can never add lines of its own.
    bool writeString(const QString& section, const QString& key, const QString& value);
    bool writeInteger(const QString& section, const QString& key, qint64 value);
    bool writeBool(const QString& section, const QString& key, bool value);
    // The keys of one save in one read and one rewrite of the file, in order (a key
    // given twice gets the later value): one save, however many keys, costs what a
    // key costs, and the file holds all of them or none.
    bool writeStrings(const QList<IniEntry>& entries);
    QString errorString() const { return m_error; }

private:
    QString m_path;
    QString m_error;
    int m_codePage = 0;
};

// A file read once, for many lookups in memory: the settings file is read once at
// start-up, a language file at each change of language instead of at each of its
// hundreds of lookups. Reads follow the rules of IniFile's.
class IniSnapshot {
public:
    IniSnapshot() = default;
    // A missing or unreadable file gives an empty snapshot (every lookup its default).
    explicit IniSnapshot(const QString& path, int codePage = 0);
    QString readString(const QString& section, const QString& key, const QString& def = QString()) const;
    qint64 readInteger(const QString& section, const QString& key, qint64 def) const;
    bool readBool(const QString& section, const QString& key, bool def) const;
    // True when the file held bytes that were not UTF-8 (their code page mattered).
    bool isLegacyText() const { return m_legacy; }

private:
    // Section -> key -> value, names folded to lower case; the first of each wins.
    std::shared_ptr<const QHash<QString, QHash<QString, QString>>> m_values;
    bool m_legacy = false;
};

// The integer rule of the profile reader: an optional sign, then decimal digits,
// or hexadecimal digits after "$" or "0x" (at most eight, taken as 32 bits);
// the value must fit 32 bits. False for anything else.
bool ParseProfileInteger(const QString& text, qint64* value);
