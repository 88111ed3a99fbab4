// SPDX-License-Identifier: GPL-3.0-or-later
// Included after the X headers in a .cpp file: removes the Xlib macros that clash with the
// engine's own names. No include guard on purpose.
#undef Status
#undef Bool
#undef None
#undef True
#undef False
