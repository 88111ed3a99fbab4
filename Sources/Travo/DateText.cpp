// SPDX-License-Identifier: GPL-3.0-or-later
#include "DateText.h"

#include <QRegularExpression>

namespace travo::app {

QString mediumDateFormat(const QLocale& locale) {
    QString format = locale.dateFormat(QLocale::LongFormat);
    // The weekday with whatever joins it to the rest: "dddd, " in front, ", dddd" or "dddd" behind.
    static const QRegularExpression weekdayFirst(QStringLiteral("^\\s*dddd[,،，\\s]*"));
    static const QRegularExpression weekdayLast(QStringLiteral("[,،，\\s]*dddd\\s*$"));
    static const QRegularExpression weekdayInside(QStringLiteral("dddd[,\\s]*"));
    format.remove(weekdayFirst);
    format.remove(weekdayLast);
    format.remove(weekdayInside);
    format.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    format = format.trimmed();
    // A locale whose long format has no month name at all keeps its short form.
    if (!format.contains('M') || !format.contains('y')) return locale.dateFormat(QLocale::ShortFormat);
    return format;
}

QString mediumDate(const QDate& date, const QLocale& locale) { return locale.toString(date, mediumDateFormat(locale)); }

}  // namespace travo::app
