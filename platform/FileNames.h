#pragma once
// Windows compares file names without case; files carried over from there (or
// named differently by the two programs) are found under any case here.
#include <QFile>
#include <QString>

// dir + name when that exists; else the first entry of dir whose name equals
// name without case; else dir + name. dir ends with a separator.
QString ResolveFileNameCase(const QString& dir, const QString& name);

// Files and folders that the program creates from now on are readable and
// writable by its user alone, whatever the umask it was started with: the
// settings file holds the administrator's verifier, the database the records.
void MakeCreatedFilesPrivate();

// Takes from an existing file every right of its group and of others; its owner keeps
// what they had, so a file made read-only stays read-only. A link is followed.
void MakeFilePrivate(const QString& path);

// Makes the folder and every folder above it that is missing. False with the system's
// reason for the first one that could not be made (or that is there but no folder).
bool MakeFolderPath(const QString& folder, QString* reason = nullptr);

// A copy of a file written as a new file (a backup) belongs to whom the file it copies
// belongs: it gets that file's owner and group where this process may give them, and a
// mode no wider than that file's or the one it was made with. Where the group cannot be
// given, the copy's group (this process's) gets only the rights that the file gave both
// its group and others: the same rule as for a file saved over another. copyFd is the copy's open descriptor,
// sourceFd one of the file copied.
void KeepOwnerOfSource(int copyFd, int sourceFd);

// Writes all the bytes; a disk that fills takes part of a write without an error and
// refuses the rest. False with the device's reason.
bool WriteAll(QIODevice& out, const QByteArray& bytes, QString* error);

// A file written beside its target under a temporary name and renamed over the target
// only once it is complete, so that a failure or a stop leaves the target as it was and
// no temporary beside it. Writes are unbuffered: a refused one (a full disk) says the
// system's reason where it happens, which a failed sync of buffered writes no longer does.
class TAtomicFile {
public:
    // Whom a file that was not there is made for: the program's own files are private
    // (the umask it runs with); a file the user writes for others to read (an export)
    // gets the mode a new file gets under the umask the program was started with. A file
    // that was there keeps its owner, group and mode either way, as a backup does
    // (KeepOwnerOfSource): where its group cannot be given, the same narrowing.
    enum class TNewFile { Private, StartUmask };
    explicit TAtomicFile(const QString& target, TNewFile newFile = TNewFile::Private);
    ~TAtomicFile();   // a temporary not yet renamed is removed
    TAtomicFile(const TAtomicFile&) = delete;
    TAtomicFile& operator=(const TAtomicFile&) = delete;

    // Creates the temporary: the target's name, TempMark and six letters or digits.
    bool Open();
    QIODevice& Device() { return m_file; }
    // For a writer that opens the file by its name itself (the workbook library).
    QString TemporaryName() const { return m_file.fileName(); }
    bool Write(const QByteArray& bytes) { return WriteAll(m_file, bytes, &m_error); }
    // Syncs the file to the disk and renames it over the target.
    bool Commit();
    void Discard();
    const QString& Error() const { return m_error; }

    static const QString TempMark;
    // Removes the temporaries of this target that a killed writer left behind. A writer
    // holds a lock on its temporary while it lives, so the temporary of one still writing
    // (the other program, say) is left to it.
    static void RemoveLeftovers(const QString& target);
    // The same for every file of folder whose name ends in one of `endings`, from one
    // reading of the folder: for a run that writes many such files, once before it writes.
    static void RemoveLeftoversIn(const QString& folder, const QStringList& endings);

private:
    bool Fail(const QString& reason);
    QString m_target;
    TNewFile m_newFile;
    QFile m_file;
    QString m_error;
};

// Writes the bytes as the whole file, written beside it and renamed over it, so a
// failure leaves the old file as it was. False with the system's reason (a full disk
// says "No space left on device", never "Unknown error").
bool SaveFileAtomically(const QString& path, const QByteArray& bytes, QString* error = nullptr);
