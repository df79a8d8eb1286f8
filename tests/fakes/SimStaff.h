#pragma once
// The staff and fingerprints a simulated terminal holds, in the one staff format it
// speaks (records of 27, 30 or 84 bytes). Install puts its commands on a SimTerminal:
// the staff read (0x42/0x72/0x22) and write (0x43/0x73/0x23) of its format, the
// deletion of a person (0x4C), the template read and write (0x44, 0x45) and the remote
// enrolment (0x5C); it keeps the terminal's staff and fingerprint counters (0x3C) up to
// date. Faults come from the terminal's script; the finger mask of a record is always
// the fingers the terminal holds templates of.
#include "fakes/SimTerminal.h"
#include <QByteArray>
#include <map>
#include <mutex>
#include <set>
#include <vector>

class SimStaff {
public:
    // recordSize: 27, 30 or 84.
    explicit SimStaff(int recordSize);
    // The handlers refer to this object: it must outlive the terminal's use.
    void Install(SimTerminal& terminal);

    int RecordSize() const { return m_size; }
    // n persons with staff numbers first, first + 1, ...: passwords, cards, names (UTF-8
    // for 84-byte records, GBK otherwise) and for two of every three persons templates
    // of two fingers (1 and 2, or 1 and one of 2-10 on 84-byte terminals), whose bytes
    // include C0 and DB.
    void Generate(int n, quint64 first = 1001);
    // A raw record (its finger mask is ignored); replaces the person of the same number.
    void AddRecord(const QByteArray& record);
    void SetTemplate(quint64 userId, int finger, const QByteArray& templates338);

    // Records in the order the terminal keeps them (first stored first), masks filled in.
    std::vector<QByteArray> Records() const;
    QByteArray Record(quint64 userId) const;             // empty when not held
    std::map<std::pair<quint64, int>, QByteArray> Templates() const;
    int PersonCount() const;
    int TemplateCount() const;
    std::vector<quint64> DeletedIds() const;
    int EnrolSteps() const;

    // A staff write leaves these persons out and answers with the stored-mask.
    void RefuseIds(const std::set<quint64>& ids);
    // A deletion of these persons is refused (return code 1) and they stay.
    void KeepOnDelete(const std::set<quint64>& ids);
    // A staff write answers with a stored-mask (return code 2) even when all were stored.
    void SetMaskAlways(bool always);
    // A staff read answers at most n records per batch (-1: as asked).
    void SetReadLimit(int n);
    // Each batch after the first of a staff read starts n records before where the last
    // one ended: a terminal off by n, which sends persons it sent already.
    void SetStepBack(int n);
    // The staff count the terminal gives (0x3C) whatever it holds (-1: the persons it holds).
    void SetAnnounced(int n);
    // A staff read answers with a full batch (12 records, 6 of 84 bytes) while it has
    // them, whatever it asks for (false: as asked).
    void SetReadFull(bool full);

private:
    QByteArray Read(const QByteArray& data, quint8& rc);
    QByteArray Write(const QByteArray& data, quint8& rc);
    QByteArray Delete(const QByteArray& data, quint8& rc);
    QByteArray ReadTemplate(const QByteArray& data, quint8& rc);
    QByteArray WriteTemplate(const QByteArray& data, quint8& rc);
    QByteArray WithMask(QByteArray record) const;
    void Store(const QByteArray& record);
    void UpdateCounters();

    const int m_size;
    SimTerminal* m_terminal = nullptr;
    mutable std::recursive_mutex m_mutex;
    std::vector<QByteArray> m_records;
    std::map<std::pair<quint64, int>, QByteArray> m_templates;
    std::set<quint64> m_refused;
    std::set<quint64> m_kept;
    std::vector<quint64> m_deleted;
    bool m_maskAlways = false;
    int m_readLimit = -1;
    int m_stepBack = 0;
    int m_announced = -1;
    bool m_readFull = false;
    int m_cursor = 0;
    int m_lastBatchStart = 0;
    int m_enrolSteps = 0;
};
