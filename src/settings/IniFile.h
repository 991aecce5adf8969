#pragma once

#include <QString>
#include <QStringList>

// A settings file read and written like the Windows profile routines: names in any case,
// values trimmed with one pair of quotes removed, writes in place, other lines kept. Every
// call opens, reads or writes, and closes; a write goes to a temporary file in the same folder
// and replaces the old one by rename, so a crash never leaves a torn file.
class IniFile {
public:
    explicit IniFile(QString path);

    const QString& path() const { return FPath; }

    QString ReadString(const QString& section, const QString& key, const QString& def) const;
    // Decimal integer; anything else gives def.
    int ReadInteger(const QString& section, const QString& key, int def) const;
    // Read as an integer: any value but 0 is true.
    bool ReadBool(const QString& section, const QString& key, bool def) const;
    bool SectionExists(const QString& section) const;
    QStringList ReadSection(const QString& section) const;
    // Section names in file order.
    QStringList ReadSections() const;

    // Refuses (false) a value holding CR or LF, and a name holding "]", "=", CR or LF.
    bool WriteString(const QString& section, const QString& key, const QString& value);
    bool WriteInteger(const QString& section, const QString& key, int value);
    bool WriteBool(const QString& section, const QString& key, bool value);
    bool EraseSection(const QString& section);
    bool DeleteKey(const QString& section, const QString& key);

    // Every write leaves the file readable and writable by its owner only (mode 0600), for a
    // file that holds credentials. Otherwise a write keeps the file's mode (0600 when new).
    void SetOwnerOnly(bool on) { FOwnerOnly = on; }

    // Why the last write failed.
    QString lastError() const { return FError; }

    // Tests only: called after the temporary file is complete, just before it replaces the file.
    static void SetBeforeReplaceHookForTests(void (*hook)());

private:
    // Removes the section (key null) or the key's lines in it.
    bool removeLines(const QString& section, const QString* key);

    QString FPath;
    QString FError;
    bool FOwnerOnly = false;
};
