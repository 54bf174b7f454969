#pragma once

#include "icons.h"

#include <QString>

/**
 * The icon of a catalogue category, from its stored Greek name and section name (either may be
 * null): ordered substring rules on the lower-cased name, then three section fall-backs, then an
 * office building.
 */
[[nodiscard]] AppIcon categoryIcon(const QString &categoryName, const QString &sectionName);
