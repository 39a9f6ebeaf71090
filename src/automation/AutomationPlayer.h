#pragma once
// The player for scripts: acts on the program's TFullPlayer; without one, reads give their
// empty values and commands do nothing.
#include <QObject>

struct TAutomationContext;
class TFullPlayer;

class TCDZPlayer : public QObject {
  Q_OBJECT
  Q_PROPERTY(QObject* CurrentPlaylist READ CurrentPlaylist)
  Q_PROPERTY(QObject* CurrentSongList READ CurrentSongList)
  Q_PROPERTY(int CurrentSongIndex READ CurrentSongIndex WRITE SetCurrentSongIndex)
  Q_PROPERTY(double Panning READ Panning WRITE SetPanning)
  Q_PROPERTY(double Volume READ Volume WRITE SetVolume)
  Q_PROPERTY(int PlaylistCount READ PlaylistCount)

 public:
  explicit TCDZPlayer(const TAutomationContext& context) : context_(context) {}

  QObject* CurrentPlaylist() const;
  // The track now played as a one-track list (none when nothing is current).
  QObject* CurrentSongList() const;
  int CurrentSongIndex() const;
  void SetCurrentSongIndex(int v);
  double Panning() const;
  void SetPanning(double v);
  double Volume() const;
  void SetVolume(double v);
  int PlaylistCount() const;

  Q_INVOKABLE QObject* PlaylistItems(int index) const;
  Q_INVOKABLE void PlaylistClear();
  Q_INVOKABLE void PlaylistDelete(int index);
  // Appends one track, as PlaylistAddTracks does with a list.
  Q_INVOKABLE void PlayliatAddTrack(QObject* song);
  Q_INVOKABLE void PlaylistAddTracks(QObject* songs);
  Q_INVOKABLE void PlaylistMoveTrack(int index, int newIndex);
  Q_INVOKABLE void Next();
  Q_INVOKABLE void Pause();
  Q_INVOKABLE void Play();
  Q_INVOKABLE void Previous();
  Q_INVOKABLE void Stop();

 private:
  TFullPlayer* player() const;
  const TAutomationContext& context_;
};
