#pragma once

/** The translation tables as JSON objects (Greek source text -> English), compiled in. */
namespace I18nTables {
extern const char ui[];
extern const char categories[];
} // namespace I18nTables
