// What the main window's buttons do and how a finished search reaches the
// screen. Not wired up yet: every control id, the five buttons' included, is
// ignored, and no timer runs, so nothing here starts or completes a search.
#include "ui/ui_state.h"

void OnCommand(HWND, WPARAM, LPARAM) {}

void OnTimer(HWND, WPARAM) {}
