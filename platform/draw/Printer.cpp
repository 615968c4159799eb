/*
 * Converts the printer's page size from millimetres to whole pixels and holds the one shared
 * printer.
 */
#include "platform/draw/Printer.h"

#include "platform/Round.h"

namespace plat::draw {

int Printer::pageWidthPx() const { return plat::roundHalfEven(pageWidthMm() * xdpi / 25.4); }
int Printer::pageHeightPx() const { return plat::roundHalfEven(pageHeightMm() * ydpi / 25.4); }

Printer& printer() {
  static Printer p;
  return p;
}

} // namespace plat::draw
