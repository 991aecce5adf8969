#pragma once

#include <QByteArray>
#include <QString>

// One open spooler printer with at most one raw document: start the document and its page,
// write bytes, end the page and the document, close. Each step reports whether it worked.
class IRawPrinter {
public:
    virtual ~IRawPrinter() = default;
    virtual bool StartDoc(const QString& title) = 0;
    virtual bool StartPage() = 0;
    // The number of bytes the spooler took, or -1 when the write failed.
    virtual qint64 Write(const QByteArray& data) = 0;
    virtual bool EndPage() = 0;
    virtual bool EndDoc() = 0;
    virtual bool Close() = 0;
    // The spooler's number of the job once its document ended; 0 when there is none.
    virtual int JobId() const { return 0; }
};
