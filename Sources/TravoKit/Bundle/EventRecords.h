// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The JSON form of single event-log entries, exactly as events.json holds them inside its lists.
// Shared by the events.json encoder and by the journal a recording keeps while it runs, so that
// both write the same encoding.

#include "Base/Json.h"
#include "Bundle/Recording.h"

namespace travo::eventjson {

json::Value encode(const EventLog::Click& click);
json::Value encode(const EventLog::Key& key);
json::Value encode(const EventLog::Caret& caret);
json::Value encode(const EventLog::CursorChange& change);
json::Value encode(const EventLog::CursorImage& image);
json::Value encode(const EventLog::WindowFrame& frame);
json::Value encode(const EventLog::Content& content);
json::Value encode(const EventLog::PasswordField& field);

}  // namespace travo::eventjson
