#pragma once

#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <limits>
#include <type_traits>

// Reads a count of milliseconds (or any other non-negative whole number) from the current group
// of `store` into `value`; a missing, unreadable or negative entry leaves `value` as it was, so
// the caller's default holds.
template <typename T>
void readNonNegative(QSettings &store, const char *key, T &value)
{
    static_assert(std::is_integral_v<T> && std::is_signed_v<T>, "a signed whole number");
    bool ok = false;
    const qlonglong read = store.value(QLatin1String(key)).toLongLong(&ok);
    if (ok && read >= 0 && read <= qlonglong(std::numeric_limits<T>::max()))
        value = T(read);
}

// A text entry of the current group of `store` as the user wrote it: a value with a comma reads as
// a list ("a, b" and "a," alike), whose items are joined again with commas. Read as plain text such
// a value would be empty.
inline QString readText(QSettings &store, const char *key)
{
    const QVariant value = store.value(QLatin1String(key));
    return value.metaType().id() == QMetaType::QStringList
            ? value.toStringList().join(QLatin1Char(','))
            : value.toString();
}
