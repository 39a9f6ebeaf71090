#pragma once
// The folder scanner's user command ("scan folders into the library"). Until the scanner is
// built the command does nothing.
void AScanPath();
