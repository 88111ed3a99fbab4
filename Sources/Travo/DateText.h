// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Dates as people read them in the titles: the locale's medium style ("Dec 14, 2026" in the US,
// "14 Dec 2026" in Britain, "14. Dez. 2026" in Germany).

#include <QDate>
#include <QLocale>
#include <QString>

namespace travo::app {

// Qt names only a short and a long date format; the medium one is the long one without its
// weekday and with abbreviated month names, which is how the locale data builds it.
QString mediumDateFormat(const QLocale& locale = QLocale());
QString mediumDate(const QDate& date, const QLocale& locale = QLocale());

}  // namespace travo::app
