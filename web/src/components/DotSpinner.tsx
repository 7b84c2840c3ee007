export interface DotSpinnerProps {
  size?: number;
  margin?: number;
  color?: string;
  speed?: number;
}

// Three bouncing dots, each starting a little later than the one before.
export function DotSpinner({ size = 15, margin = 2, color = '#10B981', speed = 1 }: DotSpinnerProps) {
  const duration = 0.6 / speed;
  return (
    <span role="status" aria-label="loading" className="inline-flex items-center">
      {[0.07, 0.14, 0.21].map((delay) => (
        <span
          key={delay}
          className="dot-spinner-dot inline-block rounded-full"
          style={{
            width: size,
            height: size,
            margin,
            backgroundColor: color,
            animation: `dot-bounce ${duration}s ${delay}s infinite ease-in-out both`,
          }}
        />
      ))}
    </span>
  );
}
