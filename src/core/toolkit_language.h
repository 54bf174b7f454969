#pragma once

#include "i18n.h"

/**
 * The toolkit's own texts and formats follow the interface language: the default locale (month
 * and day names, numbers) and the translation of Qt's standard texts (dialog buttons). Qt's
 * translation catalogue for the language is used when the system has one; Greek has none, so
 * the standard button texts come from a small table of our own.
 */
namespace ToolkitLanguage {
/** Applies the language; without an application object only the locale changes. */
void apply(AppLang lang);
} // namespace ToolkitLanguage
