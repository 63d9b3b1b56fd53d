// The names kept for devices in every folder, where the system keeps them.
#pragma once

// The file name (UTF-8, no folder) is one that Windows keeps for a device,
// such as NUL or COM1, in any case and whatever follows its first dot.
// What goes there is lost or leaves the machine.
bool device_name(const char *name);
