#pragma once
struct TScanSetting;

// The playlist that receives a scan's new tracks: "New Tracks" / "Auto-Added yyyy-mm-dd" for
// automatic scans, "New Tracks" / "Added yyyy-mm-dd hh:nn" for the user's; found by name before
// it is made, remembered in the setting. -1 when the database refused.
int GetNewTracksPlaylist(TScanSetting& setting);
