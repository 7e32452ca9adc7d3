#include "kit/CCsvWriter.h"

namespace UW {

QByteArray CCsvWriter::byteOrderMark()
{
    return QByteArray("\xEF\xBB\xBF", 3);
}

void CCsvWriter::appendField(QByteArray& out, const QString& field)
{
    bool quote = false;
    for (const QChar c : field) {
        const ushort u = c.unicode();
        if (u == ',' || u == '"' || u == '\r' || u == '\n') {
            quote = true;
            break;
        }
    }
    if (!quote) {
        out += field.toUtf8();
        return;
    }
    out += '"';
    QString doubled = field;
    doubled.replace(QLatin1Char('"'), QLatin1String("\"\""));
    out += doubled.toUtf8();
    out += '"';
}

void CCsvWriter::appendRecord(QByteArray& out, const QStringList& fields)
{
    for (int i = 0; i < fields.size(); ++i) {
        if (i > 0)
            out += ',';
        appendField(out, fields[i]);
    }
    out += "\r\n";
}

} // namespace UW
