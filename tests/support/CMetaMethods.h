#pragma once

#include <QMetaObject>
#include <QString>
#include <QStringList>

// A class's own methods in meta-object order, to check the order its users rely on.
class CMetaMethods
{
public:
    // "signal NAME(TYPES)", "protected slot NAME(TYPES)", "method NAME(TYPES)".
    static QStringList own(const QMetaObject* mo);
    // `kind` followed by the normalized signature, as own() writes it.
    static QString normalized(const char* kind, const char* signature);
};
