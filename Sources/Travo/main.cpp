// SPDX-License-Identifier: GPL-3.0-or-later
// The Zentrope desktop application; Shell/Entry.h says what its command line does.

#include "Shell/Entry.h"

int main(int argc, char** argv) { return travo::app::runEntry(argc, argv); }
