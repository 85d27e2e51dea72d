// Drives the real binary in a pseudo-terminal and reads its screen through a terminal
// emulator.
#pragma once
