// A held key's repeats as the window system reports them to the program's windows.
#pragma once

// With `on`, asks the window system to report a held key's repeats as presses alone, with no
// release between them; true when it does so from now on (an X server with XKB). Without it the
// repeats come flagged, or under X as a release and a press carrying one time. For the whole
// program, once its application object exists.
bool SetDetectableAutoRepeat(bool on = true);
