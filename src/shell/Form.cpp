// The game form lives here.
