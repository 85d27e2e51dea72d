// Terminal modes and signals (placeholder until the terminal layer lands).
