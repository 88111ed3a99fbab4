// SPDX-License-Identifier: GPL-3.0-or-later
#include "Editor/StatusWording.h"

#include <cerrno>
#include <cstring>

namespace travo::app {

namespace {

// The detail a named failure's text was completed with ("Couldn't write the recording: " + detail).
QString detailOf(const Error& error) {
    const QString message = QString::fromStdString(error.message);
    const QString prefix = QString::fromStdString(Error(error.kind).message);
    return message.startsWith(prefix) ? message.mid(prefix.size()) : message;
}

// The innermost cause of a detail that wraps one: "couldn't append video (No space left on
// device)" is "No space left on device".
QString causeOf(QString detail) {
    detail = detail.trimmed();
    if (detail.endsWith(')')) {
        const qsizetype open = detail.lastIndexOf('(');
        if (open > 0) {
            const QString inner = detail.mid(open + 1, detail.size() - open - 2).trimmed();
            if (!inner.isEmpty()) return inner;
        }
    }
    return detail;
}

QString withShortPaths(QString text, const std::filesystem::path& bundle) {
    if (bundle.empty()) return text;
    QString folder = QString::fromStdString(bundle.lexically_normal().string());
    while (folder.endsWith('/')) folder.chop(1);
    text.replace(folder + '/', QString());
    return text;
}

QString capitalised(QString text) {
    if (!text.isEmpty()) text[0] = text[0].toUpper();
    return text;
}

}  // namespace

FailureText failureText(const Error& error, const std::filesystem::path& bundle, bool exporting) {
    const QString whole = QString::fromStdString(error.message);
    const QString noSpace = QString::fromUtf8(std::strerror(ENOSPC));
    const QString subject = exporting ? QStringLiteral("the video") : QStringLiteral("the recording");
    if (isOutOfSpace(error) || (error.is(ErrorKind::writerFailed) && whole.contains(noSpace)))
        return {"Couldn't write " + subject + ": " + noSpace, whole};
    if (error.is(ErrorKind::writerFailed))
        return {"Couldn't write " + subject + ": " + withShortPaths(causeOf(detailOf(error)), bundle), whole};
    if (error.is(ErrorKind::readFailed))
        return {"Couldn't read the recording: " + withShortPaths(detailOf(error), bundle), whole};
    return {capitalised(withShortPaths(whole, bundle)), whole};
}

}  // namespace travo::app
