// Export Track list > CSV file: the tracks of the list now shown (or, without one, the whole
// library) as comma-separated values, one line per track, in a file the user chooses.
//
// Scripts.ini:
//   [ExportCSV]
//   FileName=Export CSV.js
//   DisplayName=&CSV file
//   Description=Exports the track list as comma-separated values
//   Language=JavaScript
//   ScriptType=1

function Quote(text) {
  text = String(text);
  return /[",\r\n]/.test(text) ? '"' + text.replace(/"/g, '""') + '"' : text;
}

// Calls fn for each track of the list shown, or of the library when no list is shown.
function ForEachTrack(fn) {
  var list = CDZ.CurrentSongList;
  if (list.Count > 0) {
    for (var i = 0; i < list.Count; i++) fn(list.Item(i));
    return;
  }
  for (var it = CDZ.Database.QuerySongs("ORDER BY Songs.ID"); !it.EOF; it.Next()) fn(it.Item);
}

function MainExec() {
  var dialog = CDZ.CommonDialog;
  dialog.Title = "Export the track list";
  dialog.Filter = "CSV files (*.csv)|*.csv";
  dialog.DefaultExt = "csv";
  dialog.ShowSave();
  if (!dialog.Ok) return;
  var lines = ["Artist,Title,Album,Year,Length,Path"];
  ForEachTrack(function (song) {
    lines.push([song.ArtistName, song.Title, song.AlbumName, song.Year || "", song.SongLengthString, song.Path].map(Quote).join(","));
  });
  if (!TextFile.Write(dialog.FileName, lines.join("\r\n") + "\r\n"))
    CDZ.MessageBox("The file " + dialog.FileName + " could not be written.", MsgBox_Error, 0);
}
