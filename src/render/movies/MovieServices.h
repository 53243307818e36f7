#pragma once
// The movie layer's set-up as the engine offers it to the audio (the sound
// output, memory functions and sound tracks of the video library). The
// scene renderer installs it with its other services.

class FMovieServices;

FMovieServices& MovieLayerServices();
