// Frame drawing (placeholder until the renderer lands).
