#!/usr/bin/perl
# Writes the gzip-compressed manual page of one of our programs from what its --help prints,
# so that the page always says what the program says.
#   manpage.pl PROGRAM_FILE SUMMARY EXTRA.roff OUTPUT.1.gz VERSION DATE
# EXTRA.roff holds the sections that --help does not have (ENVIRONMENT, SEE ALSO); DATE is the
# release date, so that the same program gives the same page.
#
# The three programs' help texts share one layout, which is read here: a "Usage: NAME ..."
# line, an optional paragraph, then headings ending in ':' ("Commands:", "Options:"), each over
# entries that start two spaces in with a term (an option, or a command and its arguments),
# with the description at the section's own column and continuation lines indented further.
# A general converter (help2man) takes the commands' wrapped argument lists for descriptions.
use strict;
use warnings;

die "usage: manpage.pl PROGRAM_FILE SUMMARY EXTRA.roff OUTPUT.1.gz VERSION DATE\n" if @ARGV != 6;
my ($program_file, $summary, $extra_file, $output, $version, $date) = @ARGV;
(my $name = $program_file) =~ s{.*/}{};
die "manpage.pl: the output must end in .1.gz: $output\n" unless $output =~ /\.1\.gz\z/;

# Run by its bare name from its own folder: a program that prints its argv[0] in its usage
# (Qt's parser does) then names itself as a user types it.
(my $dir = $program_file) =~ s{/[^/]*\z}{};
local $ENV{PATH} = "$dir:$ENV{PATH}";
open(my $help_pipe, '-|', $name, '--help') or die "manpage.pl: cannot run $name: $!\n";
my @help = <$help_pipe>;
close($help_pipe) or die "manpage.pl: $name --help failed\n";
chomp @help;
die "manpage.pl: $name --help does not begin with 'Usage: $name'\n"
    unless @help && $help[0] =~ /^Usage: (?:\S*\/)?\Q$name\E\b\s*(.*)$/;
my $usage_arguments = $1;
shift @help;

# Text for roff: backslashes and hyphens kept as typed, no line taken for a request.
sub Roff {
    my ($text) = @_;
    $text =~ s/\\/\\e/g;
    $text =~ s/-/\\-/g;
    $text =~ s/^([.'])/\\&$1/;
    return $text;
}

my @page;
push @page, qq(.TH "\U$name\E" "1" "$date" "$name $version" "User Commands");
push @page, '.SH NAME', Roff("$name") . ' \- ' . Roff($summary);
push @page, '.SH SYNOPSIS', '.B ' . Roff($name), Roff($usage_arguments);

# The paragraph under the usage line.
my @description;
while (@help && $help[0] ne '' && $help[0] !~ /^\S.*:$/) {
    push @description, Roff(shift @help);
}
push @page, '.SH DESCRIPTION', @description if @description;

# The column where a section's descriptions begin: the most common start of the text that
# follows a gap of two or more spaces on an entry's line.
sub DescriptionColumn {
    my @lines = @_;
    my %count;
    for my $line (@lines) {
        $count{ $-[1] }++ if $line =~ /^  \S.*?\S {2,}(\S)/;
    }
    my ($column) = sort { $count{$b} <=> $count{$a} || $a <=> $b } keys %count;
    return $column // 0;
}

sub Entry {
    my ($term_lines, $description) = @_;
    my @entry;
    if (@$term_lines == 1) {
        push @entry, '.TP', '\fB' . Roff($term_lines->[0]) . '\fR';
    } else {
        push @entry, '.PP', '.nf', map({ '\fB' . Roff($_) . '\fR' } @$term_lines), '.fi', '.RS';
    }
    push @entry, map { Roff($_) } @$description;
    push @entry, '.RE' if @$term_lines > 1;
    return @entry;
}

while (@help) {
    my $line = shift @help;
    next if $line eq '';
    if ($line =~ /^(\S.*):$/) {
        push @page, '.SH ' . Roff(uc $1);
        my @section;
        push @section, shift @help while @help && $help[0] ne '' && $help[0] !~ /^\S/;
        my $column = DescriptionColumn(@section);
        my (@term, @text);
        for my $i (0 .. $#section) {
            my $entry_line = $section[$i];
            my ($indent) = $entry_line =~ /^( *)/;
            if (length($indent) == 2) {
                push @page, Entry(\@term, \@text) if @term;
                @term = ();
                @text = ();
                my $body = substr($entry_line, 2);
                # A term that fills its column leaves one space before the description; a
                # line with no description on it has its description on the next line.
                my $next = $i < $#section ? $section[$i + 1] : '';
                my $gap = substr($entry_line, 0, $column) =~ /\S {2,}\z/;
                my $next_describes = $next =~ /^ {$column}\S/;
                if ($column > 2 && length($entry_line) > $column
                    && substr($entry_line, $column - 1, 1) eq ' '
                    && substr($entry_line, $column, 1) ne ' '
                    && ($gap || !$next_describes)) {
                    (my $term = substr($entry_line, 2, $column - 2)) =~ s/\s+\z//;
                    push @term, $term;
                    push @text, substr($entry_line, $column);
                } else {
                    push @term, $body;
                }
            } elsif (@term && length($indent) < $column && !@text) {
                # The term goes on (a command's argument list), kept in its own layout.
                push @term, substr($entry_line, 2);
            } else {
                (my $text = $entry_line) =~ s/^\s+//;
                push @text, $text;
            }
        }
        push @page, Entry(\@term, \@text) if @term;
    } else {
        # Text outside the layout: kept as a paragraph of its own.
        push @page, '.PP', Roff($line);
        push @page, Roff(shift @help) while @help && $help[0] ne '';
    }
}

open(my $extra, '<', $extra_file) or die "manpage.pl: cannot read $extra_file: $!\n";
push @page, map { chomp; $_ } <$extra>;
close($extra);

(my $plain = $output) =~ s/\.gz\z//;
open(my $out, '>', $plain) or die "manpage.pl: cannot write $plain: $!\n";
print $out map { "$_\n" } @page;
close($out) or die "manpage.pl: cannot write $plain: $!\n";
# -n: no name or time stamp in the gzip header; -f: over the page an earlier build left.
system('gzip', '-9nf', $plain) == 0 or die "manpage.pl: gzip failed for $plain\n";
