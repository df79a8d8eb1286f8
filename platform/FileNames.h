#pragma once
// Windows compares file names without case; files carried over from there (or
// named differently by the two programs) are found under any case here.
#include <QString>

// dir + name when that exists; else the first entry of dir whose name equals
// name without case; else dir + name. dir ends with a separator.
QString ResolveFileNameCase(const QString& dir, const QString& name);

// Files and folders that the program creates from now on are readable and
// writable by its user alone, whatever the umask it was started with: the
// settings file holds the administrator's verifier, the database the records.
void MakeCreatedFilesPrivate();

// A file the user chose to write for others to read (an export) gets the mode a new
// file gets under the umask the program was started with, not the program's private
// one. Where the file system keeps no modes, nothing changes.
void ApplyStartUmask(const QString& path);

// Writes the bytes as the whole file, written beside it and renamed over it, so a
// failure leaves the old file as it was. False with the system's reason (a full disk
// says "No space left on device", never "Unknown error").
bool SaveFileAtomically(const QString& path, const QByteArray& bytes, QString* error = nullptr);
