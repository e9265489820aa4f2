// SPDX-License-Identifier: MIT
#include "app/frmMain.h"

void frmMain::mnuHelp_Click()
{
}
