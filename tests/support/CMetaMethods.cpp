/*
 * Lists the methods a class declares itself, with kind and access in front, so that a test can
 * compare them with expected strings; normalized() brings an expected signature into the form the
 * meta-object stores.
 */
#include "CMetaMethods.h"

#include <QMetaMethod>

QStringList CMetaMethods::own(const QMetaObject* mo)
{
    // Indexed by QMetaMethod::Access: private is 0, protected 1, public 2.
    static const char* const access[] = {"private ", "protected ", ""};
    QStringList out;
    for (int i = mo->methodOffset(); i < mo->methodCount(); ++i) {
        const QMetaMethod m = mo->method(i);
        const bool signal = m.methodType() == QMetaMethod::Signal;
        out << QString::fromLatin1(signal ? "signal " : access[m.access()]) +
                   QLatin1String(signal ? "" : m.methodType() == QMetaMethod::Slot ? "slot " : "method ") +
                   QString::fromLatin1(m.methodSignature());
    }
    return out;
}

QString CMetaMethods::normalized(const char* kind, const char* signature)
{
    return QString::fromLatin1(kind) + QString::fromLatin1(QMetaObject::normalizedSignature(signature));
}
