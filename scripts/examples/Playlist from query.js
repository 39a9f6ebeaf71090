// Scripts > Playlist of recent years: an M3U playlist of the library's tracks from the year
// 2000 on, the newest first, saved where the user chooses; the tracks also go to Now Playing.
//
// Scripts.ini:
//   [RecentPlaylist]
//   FileName=Playlist from query.js
//   DisplayName=Playlist of &recent years
//   Language=JavaScript
//   ScriptType=0

function MainExec() {
  var songs = [];
  var it = CDZ.Database.QuerySongs("AND Songs.Year >= 2000 ORDER BY Songs.Year DESC, Songs.SongTitle");
  for (; !it.EOF; it.Next()) songs.push(it.Item);
  if (songs.length === 0) {
    CDZ.MessageBox("No track of the library is from the year 2000 or later.", MsgBox_Information, 0);
    return;
  }
  var dialog = CDZ.CommonDialog;
  dialog.Title = "Save the playlist";
  dialog.Filter = "Playlists (*.m3u)|*.m3u";
  dialog.DefaultExt = "m3u";
  dialog.ShowSave();
  if (!dialog.Ok) return;
  var text = "#EXTM3U\r\n";
  for (var i = 0; i < songs.length; i++) {
    var song = songs[i];
    text += "#EXTINF:" + Math.round(song.SongLength / 1000) + "," + song.ArtistName + " - " + song.Title + "\r\n" + song.Path + "\r\n";
  }
  if (!TextFile.Write(dialog.FileName, text)) {
    CDZ.MessageBox("The file " + dialog.FileName + " could not be written.", MsgBox_Error, 0);
    return;
  }
  // The member is spelled so.
  for (var j = 0; j < songs.length; j++) CDZ.Player.PlayliatAddTrack(songs[j]);
}
