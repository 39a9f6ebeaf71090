#pragma once
// Drives and media. Until the media layer is built, the drive update finds no drives and the
// media cache stays empty.
void StartDriveUpdate();
void LoadMediaCache();
